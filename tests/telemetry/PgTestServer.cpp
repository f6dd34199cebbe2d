/*
 * Connects the tests to the PostgreSQL server of the run and builds the shared fixture store there
 * once. The socket folder comes from a state file and feeds both the setting text and the direct
 * sessions. EnsurePgFixtureStore lets parallel test processes queue on an advisory lock, and
 * whoever finds no finished store builds it.
 */
#include "PgTestServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "StoreFixture.h"

namespace nuv2xls::test {

std::string PgSocketFolder() {
  std::ifstream state(NUV2XLS_PG_STATE);
  std::string folder;
  std::getline(state, folder);
  return folder;
}

std::string PgSetting(const std::string& user) {
  return "postgresql:host=" + PgSocketFolder() + " dbname=postgres user=" + user;
}

void OpenPgSession(TPgConnection& session) {
  ASSERT_FALSE(PgSocketFolder().empty()) << "the test server is not running (ctest starts it)";
  ASSERT_TRUE(session.Open({"host", "dbname", "user"}, {PgSocketFolder(), "postgres", "nuv2xls"})) << session.Error();
}

std::string UniquePgServer(const std::string& base) { return base + "_" + std::to_string(getpid()); }

void EnsurePgFixtureStore() {
  TPgConnection session;
  OpenPgSession(session);
  // One process builds it; the others wait for it here.
  session.Exec("SELECT pg_advisory_lock(18)");
  TPgResult done = session.Exec("SELECT to_regclass('fixture.complete') IS NOT NULL");
  if (done.Text(0, 0) != "t") {
    session.Execute("DROP SCHEMA IF EXISTS fixture CASCADE");
    const char* old = std::getenv("NUV2XLS_TELEMETRY");
    const std::string kept = old ? old : "";
    setenv("NUV2XLS_TELEMETRY", PgSetting().c_str(), 1);
    BuildFixtureStore("pg:fixture");
    if (old)
      setenv("NUV2XLS_TELEMETRY", kept.c_str(), 1);
    else
      unsetenv("NUV2XLS_TELEMETRY");
    // Created last, as the mark of a finished build. A process that stopped earlier leaves no
    // mark, and the next one drops the schema and starts over.
    session.Exec("CREATE TABLE fixture.complete()");
  }
  session.Exec("SELECT pg_advisory_unlock(18)");
}

}  // namespace nuv2xls::test
