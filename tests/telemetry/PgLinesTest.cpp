// What the programs say about a PostgreSQL setting or store they cannot use:
// the keyword at fault, never a value of the setting; the server's message,
// never the statement it quotes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PgTestServer.h"
#include "StoreFixture.h"
#include "ToolRun.h"

namespace nuv2xls::test {
namespace {

// Runs the built programs through the shell and searches their merged output both for the expected
// explanation and for text that must not leak. The first test puts unusable settings into the
// environment of the command line itself. The second creates a real store, drops one of its tables
// and lets a report run into the gap; there the setting goes into the test process, because the
// child programs inherit it, and is unset before the test ends.
TEST(PgLines, ASettingLibpqCannotParseNamesTheKeywordAndNeverAValue) {
  TTempFolder home;
  // A value that must stay hidden is spelled secret-N, so a single search for "secret" serves the
  // whole table.
  const struct {
    std::string setting, fault;
  } cases[] = {
      {"postgresql:host=/tmp hots=secret-1", "неизвестный параметр \"hots\""},
      {"postgresql:host=/tmp secret-2", "слово 2 не имеет вида параметр=значение"},
      {"postgresql:dbname=x host", "у параметра \"host\" нет \"=\""},
      {"postgresql:host='secret-3 dbname=x", "значение параметра \"host\" не закрыто кавычкой"},
      {"postgresql:=secret-4", "значение без параметра (слово 1)"},
      {"postgresql://localhost/db?sslmod=secret-5", "неизвестный параметр \"sslmod\" в URI"},
  };
  const std::string parsed = "Строка подключения к PostgreSQL в NUV2XLS_TELEMETRY не разобрана: ";
  for (const auto& c : cases) {
    // The store tool and the task, as an administrator runs them.
    const std::string env =
        "NUV2XLS_HOME=" + ShellQuoted(home.Path()) + " NUV2XLS_TELEMETRY=" + ShellQuoted(c.setting) + " ";
    // The entries close a quote they never open: the command line below puts the opening one
    // before the path, which leaves the arguments outside the quotes.
    for (const std::string& program : {std::string(NUV2XLS_BIN_DIR) + "/nuv2xls-store' show pg:srv",
                                       std::string(NUV2XLS_BIN_DIR) + "/nuv2xls' srv"}) {
      // RunCommand captures standard output only, hence 2>&1; timeout ends a program that hangs,
      // and the empty input keeps it from waiting for a terminal.
      const TRun run = RunCommand(env + "timeout 30 '" + program + " </dev/null 2>&1");
      EXPECT_NE(run.out.find(parsed + c.fault), std::string::npos) << c.setting << "\n" << run.out;
      EXPECT_EQ(run.out.find("secret"), std::string::npos) << c.setting << "\n" << run.out;
    }
  }
}

TEST(PgLines, AFailedStatementGivesTheServersMessageWithoutTheStatement) {
  TPgConnection session;
  OpenPgSession(session);
  const std::string server = UniquePgServer("broken");
  const std::string schema = session.QuoteIdentifier(server);
  session.Execute(("DROP SCHEMA IF EXISTS " + schema + " CASCADE").c_str());
  setenv("NUV2XLS_TELEMETRY", PgSetting().c_str(), 1);
  ASSERT_EQ(RunStoreTool({"create", "pg:" + server}).ExitCode, 0);
  // Dropped after a successful create, so the rest of the store is in place and the report fails
  // on reading this one relation.
  session.Exec(("DROP TABLE " + schema + ".archives").c_str());
  TTempFolder home;
  const TRun run = RunCommand("'" + std::string(NUV2XLS_BIN_DIR) + "/nuv2xls-report' build '" + NUV2XLS_SOURCE_DIR +
                              "/tests/fixtures/xls/templates/Час_h1.xls' " + ShellQuoted(home.File("r.xls")) +
                              " --time '05.03.2024 10:00:00' --server " + ShellQuoted(server) + " 2>&1");
  unsetenv("NUV2XLS_TELEMETRY");
  session.Execute(("DROP SCHEMA IF EXISTS " + schema + " CASCADE").c_str());
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("Ошибка чтения из базы телеметрии: relation \"" + server + ".archives\" does not exist"),
            std::string::npos)
      << run.out;
  for (const char* fragment : {"LINE 1", "SELECT", "^", "ERROR:"})
    EXPECT_EQ(run.out.find(fragment), std::string::npos) << fragment << "\n" << run.out;
}

}  // namespace
}  // namespace nuv2xls::test
