// The PostgreSQL link when the server is not there, goes away in the middle of
// a report, blocks a statement, refuses the password or holds another version.
#include <chrono>
#include <cstdlib>

#include "LinkFixture.h"
#include "telemetry/TelemetryError.h"

namespace nuv2xls::test {
namespace {

// Inherits the connected link_ and handle_ on the fixture store, so a test can break a second
// connection while the first stays as it is.
class TPgFaultTest : public TContractTest {
 protected:
  std::unique_ptr<TTelemetryLink> LinkWith(const std::string& setting) {
    // The changed variable stays set after the call, because rlkConnect comes later. TearDown
    // clears it.
    setenv("NUV2XLS_TELEMETRY", setting.c_str(), 1);
    return CreateTelemetryLink();
  }
  void Sql(const std::string& sql) {
    TPgConnection session;
    OpenPgSession(session);
    session.Exec(sql.c_str());
  }
};

TEST_P(TPgFaultTest, NoServerAtStartGivesNoHandleAndASayingLine) {
  // libpq takes a host that begins with a slash as a socket folder, so this fails without touching
  // the network.
  auto link = LinkWith("postgresql:host=/nonexistent-folder dbname=postgres connect_timeout=2");
  EXPECT_EQ(link->rlkConnect(".", "fixture", 0, 0, 0), 0);
  EXPECT_NE(link->ConnectError().find("Нет связи с базой телеметрии"), std::string::npos) << link->ConnectError();
}

TEST_P(TPgFaultTest, PasswordsNeverShowAndAreNotTakenFromTheSetting) {
  // CREATE ROLE has no IF NOT EXISTS. The block swallows the duplicate error, so the test can run
  // again on the same server.
  Sql("DO $$BEGIN CREATE ROLE pwuser LOGIN PASSWORD 'right-secret-41'; EXCEPTION WHEN duplicate_object THEN "
      "NULL; END$$");
  // libpq reads this variable while connecting, so it must stay set until rlkConnect has returned.
  setenv("PGPASSWORD", "wrong-secret-42", 1);
  auto link = LinkWith(PgSetting("pwuser"));
  EXPECT_EQ(link->rlkConnect(".", "fixture", 0, 0, 0), 0);
  unsetenv("PGPASSWORD");
  const std::string why = link->ConnectError();
  EXPECT_NE(why.find("password authentication failed"), std::string::npos) << why;
  // The searched word is part of both passwords, so one search covers whichever of them might leak
  // into the message.
  EXPECT_EQ(why.find("secret"), std::string::npos) << why;

  link = LinkWith(PgSetting("pwuser") + " password=right-secret-41");
  // Even the right password is refused when it stands in the setting, and the message points to
  // the passfile instead.
  EXPECT_EQ(link->rlkConnect(".", "fixture", 0, 0, 0), 0);
  EXPECT_NE(link->ConnectError().find("passfile"), std::string::npos);
  EXPECT_EQ(link->ConnectError().find("secret"), std::string::npos);
  // The quote is left open, so the setting cannot be parsed. The error for that must not repeat
  // the text either.
  link = LinkWith("postgresql:host='unterminated password=right-secret-41");
  EXPECT_EQ(link->rlkConnect(".", "fixture", 0, 0, 0), 0);
  EXPECT_EQ(link->ConnectError().find("secret"), std::string::npos) << link->ConnectError();
}

TEST_P(TPgFaultTest, AnotherSchemaVersionIsRefused) {
  const auto [store, server] = NewStore("version");
  TLinkHandle h = link_->rlkConnect(".", server.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0);
  Sql("UPDATE \"" + server + "\".meta SET value = '2' WHERE key = 'version'");
  // A store changed under a running task fails the next report.
  EXPECT_THROW(link_->BeginReportReads(h), ETelemetryError);
  link_->rlkDisconnect(h);
  // The same mismatch shows in two ways: an open handle throws when a report begins, while a new
  // connection gives 0 and puts the reason in ConnectError.
  EXPECT_EQ(link_->rlkConnect(".", server.c_str(), 0, 0, 0), 0);
  EXPECT_NE(link_->ConnectError().find("версии 2"), std::string::npos) << link_->ConnectError();
}

TEST_P(TPgFaultTest, ASessionLostInAReportFailsItAndTheNextReportConnectsAgain) {
  const auto [store, server] = NewStore("lost");
  TLinkHandle h = link_->rlkConnect(".", server.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0);
  link_->BeginReportReads(h);
  // pg_stat_activity keeps the last statement of an idle session. The pattern picks the session
  // that last read this store's tc_errors, and the unique schema name keeps it away from the
  // fixture link's session.
  Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'nuv2xls' AND query LIKE "
      "'%\"" +
      server + "\".tc_errors%'");
  // A lost session throws instead of giving the sentinel, so a report cannot mistake it for
  // missing data.
  EXPECT_THROW(link_->rlkAnalog(h, 5, 12, 3, nullptr, 0), ETelemetryError);
  link_->EndReportReads(h);
  link_->BeginReportReads(h);
  EXPECT_EQ(link_->rlkAnalog(h, 5, 12, 3, nullptr, 0), kNoDataSentinel);  // an empty store, read again
  link_->EndReportReads(h);
  link_->rlkDisconnect(h);
}

TEST_P(TPgFaultTest, AStatementBlockedByALockEndsAtTheTimeout) {
  const auto [store, server] = NewStore("locked");
  // libpq takes these options when a session starts. Only the link's session gets the 400 ms
  // limit, because the variable is cleared before holder opens.
  setenv("PGOPTIONS", "-c statement_timeout=400", 1);
  TLinkHandle h = link_->rlkConnect(".", server.c_str(), 0, 0, 0);
  unsetenv("PGOPTIONS");
  ASSERT_NE(h, 0);
  TPgConnection holder;
  OpenPgSession(holder);
  holder.Exec("BEGIN");
  // This lock mode blocks even a plain SELECT, and it lasts until the transaction ends.
  holder.Exec(("LOCK TABLE \"" + server + "\".archive_values IN ACCESS EXCLUSIVE MODE").c_str());
  link_->BeginReportReads(h);
  const char* texts[] = {"01.02.2024 10:00:00"};
  float value = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    link_->ReadArchiveSeries(h, TSeriesValue::Analog, 5, 12, 3, 0, texts, 1, &value);
    ADD_FAILURE() << "the read was not stopped";
  } catch (const ETelemetryError& e) {
    EXPECT_NE(std::string(e.what()).find("statement timeout"), std::string::npos) << e.what();
  }
  // Far above the 400 ms limit, so a slow machine passes while an endless wait fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  link_->EndReportReads(h);
  holder.Exec("ROLLBACK");
  link_->rlkDisconnect(h);
}

INSTANTIATE_TEST_SUITE_P(Backends, TPgFaultTest, ::testing::Values(TBackend::Postgres), BackendName);

}  // namespace
}  // namespace nuv2xls::test
