// The store tool against the PostgreSQL server of the run: it replaces or
// writes only schemas that are telemetry stores of this program, and takes a
// server name only when it can be the schema's name as it stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PgTestServer.h"
#include "StoreFixture.h"

namespace nuv2xls::test {
namespace {

// Runs the store tool on schemas prepared over a direct session, then asks the same session
// whether the data is still as it was. SetUp opens that session and exports the setting, which the
// tool inherits as a child process. Schema registers a name before running any SQL for it, so
// TearDown also cleans up after a test that stopped half way. The table in public is dropped by
// itself, since that schema belongs to the database and must stay.
class TPgStoreGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenPgSession(session_);
    setenv("NUV2XLS_TELEMETRY", PgSetting().c_str(), 1);
  }
  void TearDown() override {
    for (const std::string& schema : schemas_) Drop(schema);
    // IF EXISTS is needed because one test creates this table while TearDown runs after each of
    // them.
    session_.Execute(("DROP TABLE IF EXISTS public." + session_.QuoteIdentifier(publicTable_)).c_str());
    unsetenv("NUV2XLS_TELEMETRY");
  }

  void Drop(const std::string& schema) {
    session_.Execute(("DROP SCHEMA IF EXISTS " + session_.QuoteIdentifier(schema) + " CASCADE").c_str());
  }
  // A schema of this test, dropped after it; sql runs with {s} as its quoted name.
  std::string Schema(const std::string& base, const std::string& sql = "") {
    // Without sql the name is registered but the schema stays absent, which is what a test needs
    // when the store tool itself is to create it.
    const std::string name = UniquePgServer(base);
    schemas_.push_back(name);
    Drop(name);
    std::string text = sql;
    // Each pass replaces the first {s} still present, so the SQL may name the schema several
    // times. A base name containing {s} would be put back by its own replacement and the loop
    // would not end.
    for (size_t at; (at = text.find("{s}")) != std::string::npos;) text.replace(at, 3, session_.QuoteIdentifier(name));
    if (!text.empty()) session_.Exec(text.c_str());
    return name;
  }
  // Gives the first column of a single row as PostgreSQL prints it: a true boolean is "t", a count
  // is its digits. With no row or several, the text "no row" makes the comparison fail without
  // reading a cell.
  std::string One(const std::string& sql) {
    TPgResult r = session_.Exec(sql.c_str());
    return r.Rows() == 1 ? std::string(r.Text(0, 0)) : "no row";
  }

  TPgConnection session_;
  std::vector<std::string> schemas_;
  const std::string publicTable_ = UniquePgServer("other_application");
};

// Every command that replaces or writes a store, on every schema that is not one.
TEST_F(TPgStoreGuardTest, SchemasThatAreNoStoreOfThisProgramAreNeverReplacedOrWritten) {
  // The name is unquoted here and quoted in TearDown. Both mean the same table only while it is a
  // plain lower-case identifier, because PostgreSQL folds unquoted names to lower case.
  session_.Exec(
      ("CREATE TABLE public." + publicTable_ + "(n integer); INSERT INTO public." + publicTable_ + " VALUES(7)")
          .c_str());
  const std::string accounting =
      Schema("accounting", "CREATE SCHEMA {s}; CREATE TABLE {s}.ledger(n integer); INSERT INTO {s}.ledger VALUES(7)");
  // Another application's meta table, and one of the same layout saying something else.
  const std::string otherMeta = Schema(
      "other_meta", "CREATE SCHEMA {s}; CREATE TABLE {s}.meta(name text); INSERT INTO {s}.meta VALUES('billing')");
  // This table has key and value columns and even a 'format' row, so only the value tells it from
  // a real store; a check of the table's shape alone would let it through.
  const std::string otherFormat = Schema("other_format",
                                         "CREATE SCHEMA {s}; CREATE TABLE {s}.meta(key text PRIMARY KEY, value text); "
                                         "INSERT INTO {s}.meta VALUES('format', 'billing')");
  const std::string foreign = "holds no telemetry store of this program";
  const std::string database = "belongs to the database, not to a telemetry server";
  // The database's own schemas are refused with a different message from user schemas whose
  // contents are not a store, so each target carries the text expected for it.
  const struct {
    std::string schema, message;
  } targets[] = {{"public", database},     {"information_schema", database},
                 {"pg_catalog", database}, {"pg_toast", database},
                 {accounting, foreign},    {otherMeta, foreign},
                 {otherFormat, foreign}};
  // The first word is the command and the rest are its trailing arguments. The loop puts the store
  // between them: {"import", "points", file} becomes import pg:public points file.
  const std::vector<std::vector<std::string>> commands = {{"demo", "--day", "01.02.2024"},
                                                          {"create"},
                                                          {"import", "points", DataFile("points.csv")},
                                                          {"server-time", "clock"}};
  for (const auto& target : targets) {
    for (const auto& command : commands) {
      std::vector<std::string> args = {command[0], "pg:" + target.schema};
      args.insert(args.end(), command.begin() + 1, command.end());
      const TToolResult r = RunStoreTool(args);
      EXPECT_EQ(r.ExitCode, 1) << command[0] << " " << target.schema << ": " << r.Output;
      EXPECT_NE(r.Output.find(target.message), std::string::npos)
          << command[0] << " " << target.schema << ": " << r.Output;
    }
  }
  // The rows inserted at the start are read back after all the commands have run on all the
  // targets, so a command that reported a refusal but had already changed something is caught
  // here.
  EXPECT_EQ(One("SELECT n FROM public." + publicTable_), "7");
  EXPECT_EQ(One("SELECT n FROM " + session_.QuoteIdentifier(accounting) + ".ledger"), "7");
  EXPECT_EQ(One("SELECT name FROM " + session_.QuoteIdentifier(otherMeta) + ".meta"), "billing");
  EXPECT_EQ(One("SELECT value FROM " + session_.QuoteIdentifier(otherFormat) + ".meta"), "billing");
  EXPECT_EQ(One("SELECT count(*) > 0 FROM information_schema.tables"), "t");
}

// A store of this program is replaced; one that also holds another table, or
// that another schema's view depends on, is left whole.
TEST_F(TPgStoreGuardTest, AStoreIsReplacedOnlyWhenNothingElseLivesInIt) {
  const std::string plain = Schema("plain_store");
  ASSERT_EQ(RunStoreTool({"create", "pg:" + plain}).ExitCode, 0);
  // create leaves the store without points, so finding some after demo shows that an existing
  // store really was replaced.
  TToolResult r = RunStoreTool({"demo", "pg:" + plain, "--day", "01.02.2024"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(One("SELECT count(*) > 0 FROM " + session_.QuoteIdentifier(plain) + ".points"), "t");

  const std::string crowded = Schema("crowded_store");
  ASSERT_EQ(RunStoreTool({"create", "pg:" + crowded}).ExitCode, 0);
  session_.Exec(("CREATE TABLE " + session_.QuoteIdentifier(crowded) + ".notes(n integer); INSERT INTO " +
                 session_.QuoteIdentifier(crowded) + ".notes VALUES(7)")
                    .c_str());
  // Nothing foreign lies in this schema; the obstacle is a view in another one. DROP SCHEMA ...
  // CASCADE would remove that view too, so looking at the schema's own tables is not enough.
  const std::string viewed = Schema("viewed_store");
  ASSERT_EQ(RunStoreTool({"create", "pg:" + viewed}).ExitCode, 0);
  const std::string viewer = Schema("viewer", "CREATE SCHEMA {s}");
  session_.Exec(("CREATE VIEW " + session_.QuoteIdentifier(viewer) + ".names AS SELECT name FROM " +
                 session_.QuoteIdentifier(viewed) + ".points")
                    .c_str());
  for (const std::string& store : {crowded, viewed}) {
    r = RunStoreTool({"demo", "pg:" + store, "--day", "01.02.2024"});
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("nothing was replaced"), std::string::npos) << r.Output;
    // demo fills points, as the plain store showed, so a count of 0 means the empty store from
    // create is still the one in place.
    EXPECT_EQ(One("SELECT count(*) FROM " + session_.QuoteIdentifier(store) + ".points"), "0");
  }
  EXPECT_EQ(One("SELECT n FROM " + session_.QuoteIdentifier(crowded) + ".notes"), "7");
  // The count is 0 because the view reads an empty table; what matters is that the view can still
  // be queried and was not dropped along with its source.
  EXPECT_EQ(One("SELECT count(*) FROM " + session_.QuoteIdentifier(viewer) + ".names"), "0");
}

// Names are taken as the task takes them: 1..63 bytes of UTF-8, never cut.
TEST_F(TPgStoreGuardTest, ServerNamesAreCheckedAsTheTaskChecksThem) {
  const std::string base = UniquePgServer("n");
  // Pads the name to exactly 63 bytes, the longest identifier PostgreSQL keeps by default. The
  // base must not be longer than that, or the unsigned subtraction wraps round to a huge length.
  const std::string longest = base + std::string(63 - base.size(), 'x');
  // Registered by hand, because Schema would pass the name through UniquePgServer and so change
  // its length.
  schemas_.push_back(longest);
  Drop(longest);
  ASSERT_EQ(RunStoreTool({"create", "pg:" + longest}).ExitCode, 0);
  const std::string rule = "Имя сервера не годится для имени схемы PostgreSQL (1..63 байта UTF-8)";
  // 63 bytes plus the 7 of "X-other" make 70, and cut to 63 they would be the existing store's
  // name. The third name has 63 characters but 64 bytes, as "ы" takes two in UTF-8, so counting
  // characters would accept it. The byte 0xff never occurs in UTF-8.
  const struct {
    std::string server, shown;
  } bad[] = {{"", "\"pg:\" has 0 bytes"},
             {longest + "X-other", "\"pg:" + longest + "X-other\" has 70 bytes"},
             {std::string(31, 'x') + "ы" + std::string(31, 'x'), "has 64 bytes"},
             {"bad\xff", "pg: is followed by bytes that are not UTF-8"}};
  for (const auto& b : bad) {
    for (const char* command : {"demo", "create", "show"}) {
      const TToolResult r = RunStoreTool({command, "pg:" + b.server});
      EXPECT_EQ(r.ExitCode, 1) << command << " " << b.shown << ": " << r.Output;
      EXPECT_NE(r.Output.find(rule + ": "), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find(b.shown), std::string::npos) << r.Output;
      // The wording of a read error must be absent: a bad name is to be reported by the name rule,
      // not as trouble with the database.
      EXPECT_EQ(r.Output.find("Ошибка чтения"), std::string::npos) << r.Output;
    }
  }
  // The store of the 63-byte name was not replaced by the longer name's demo.
  EXPECT_EQ(One("SELECT count(*) FROM " + session_.QuoteIdentifier(longest) + ".points"), "0");
}

}  // namespace
}  // namespace nuv2xls::test
