/*
 * Calls RunTask in the test's own process and checks its exit status and the order of its steps:
 * registration, start signal, connect, states, disconnect. Refused or failed starts leave the
 * state at 0, while a connected run goes on to 1 and 2. The host's own stop event is signalled at
 * the first wait, so a test that needs a schedule pass supplies a TSimulatedStopWait ending 20 s
 * later.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/InstanceLock.h"
#include "support/TaskTestSupport.h"
#include "task/ExportedTexts.h"
#include "task/TaskEntry.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No templates: the schedule ends at its first pass.
    WireContext(context, host, link, clock, keys, builder, home.Path());
  }

  // The path goes in before argv is filled because inserting moves the strings, and argv must
  // point at their final places. The closing null is not counted, as in main.
  int Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/opt/nuv2xls/nuv2xls");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return RunTask(context, static_cast<int>(arguments.size()), argv.data());
  }

  TTempFolder home;
  TRecordingHost host;
  TFakeLink link;
  TSimulatedClock clock;
  TScriptedKeys keys;
  TRecordingBuilder builder;
  TTaskContext context;
};

}  // namespace

TEST_F(EntryTest, NoArgumentsReportsMissingServer) {
  EXPECT_EQ(Run({}), kExitNoServer);
  // The whole log is compared, so an extra call fails too: the missing name is reported only after
  // registration and the start signal.
  const std::vector<std::string> expected = {
      "alloc 0 <nuvtoxls> Экспорт в Excel",         "state 0", "register 1", "start signalled", "m: Задача запущена\n",
      "e: Не указано имя сервера для подключения\n"};
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(host.processId, static_cast<int>(getpid()));
  EXPECT_STREQ(lpszServerTypeString, "Экспорт в Excel");
  EXPECT_STREQ(lpszServerTraceName, "<nuvtoxls>");
  EXPECT_TRUE(link.connects.empty());
  EXPECT_EQ(host.registeredArguments, std::vector<std::string>{"/opt/nuv2xls/nuv2xls"});
}

// The fake link records a connect as machine|server. The second word names the machine only when
// it starts with two backslashes; HOST without them, or \\HOST after an option, gives ".", this
// machine.
TEST_F(EntryTest, MachineNameRules) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Connect;
  } cases[] = {
      {{"SRV"}, ".|SRV"},
      {{"SRV", "HOST"}, ".|SRV"},
      {{"SRV", "\\\\HOST"}, "\\\\HOST|SRV"},
      {{"SRV", "-d30"}, ".|SRV"},
      {{"SRV", "-p7", "\\\\HOST"}, ".|SRV"},
  };
  for (const TCase& c : cases) {
    // A new host and link per pass keep the counts apart, but the folder is shared, so each Run
    // must release its lock for the next pass to connect.
    TRecordingHost h;
    TFakeLink l;
    context.Printer = context.Host = &h;
    context.Link = &l;
    std::vector<std::string> args = c.Arguments;
    Run(args);
    ASSERT_EQ(l.connects.size(), 1u);
    EXPECT_EQ(l.connects[0], c.Connect);
  }
}

TEST_F(EntryTest, ConnectedRunReportsStatesAndDisconnects) {
  EXPECT_EQ(Run({"SRV", "-d30"}), 0);
  EXPECT_EQ(host.states, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(link.systemTimeCalls, 1);
  EXPECT_EQ(link.disconnected, std::vector<TLinkHandle>{7});
  EXPECT_EQ(context.Connection, 7);
  // The recording host's stop event is signalled at once: no pass runs.
  const std::vector<std::string> tail(host.log.end() - 4, host.log.end());
  // Even with no pass run, the stop text comes before state 2, and the builder's view is reset and
  // released once.
  const std::vector<std::string> expected = {"state 1", "wait 10000", "m: Задача остановлена", "state 2"};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(builder.resets, 1);
  EXPECT_EQ(builder.releases, 1);
}

// A schedule that ends by itself (no template folder) leaves the service
// without its task: a failure for the service manager.
TEST_F(EntryTest, ScheduleEndingByItselfExitsWithAFailure) {
  TSimulatedStopWait stop(clock);
  clock.now = InstantOf(Wall(2024, 3, 5, 10, 0, 0));
  // The first wait times out after 10 s, so the pass at 10:00:10 finds no template folder and the
  // schedule ends before this stop would be signalled.
  stop.endMs = clock.now + 20000;
  host.stopOverride = &stop;
  EXPECT_EQ(Run({"SRV"}), kExitStartFailure);
  EXPECT_TRUE(host.HasLine("Отсутствует каталог \"" + home / "Reports/Templates" + "\"")) << host.Text();
  EXPECT_EQ(host.states, (std::vector<int>{0, 1, 2}));
}

TEST_F(EntryTest, TwelveArgumentsRegisterTheFirstNine) {
  // Twelve words follow the path; the path and the first nine are registered. -d45 is the twelfth,
  // so the 45 s delay shows that options are read from the full list.
  std::vector<std::string> args = {"SRV", "\\\\HOST", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "-d45"};
  TSimulatedStopWait stop(clock);
  clock.now = InstantOf(Wall(2024, 3, 5, 10, 0, 0));
  stop.endMs = clock.now + 20000;  // long enough for the first pass
  host.stopOverride = &stop;
  std::filesystem::create_directories(home / "Reports/Templates");
  WriteFile(home / "Reports/Templates/Опер_m15.xls");
  Run(args);
  ASSERT_EQ(host.registeredArguments.size(), 10u);
  EXPECT_EQ(host.registeredArguments[0], "/opt/nuv2xls/nuv2xls");
  EXPECT_EQ(host.registeredArguments[9], "a9");
  EXPECT_EQ(link.connects[0], "\\\\HOST|SRV");
  EXPECT_TRUE(host.HasLine("Задержка формирования отчетов: 45c")) << host.Text();
}

TEST_F(EntryTest, ConnectionFailures) {
  // With handle 0 the system time is not asked for. In the second half a handle exists, so it is
  // asked for once, yet nothing is disconnected.
  link.handle = 0;
  EXPECT_EQ(Run({"SRV", "\\\\HOST"}), kExitStartFailure);
  EXPECT_EQ(host.messages.back(), "e: Не удалось соединиться с сервером SRV на машине \\\\HOST");
  EXPECT_EQ(host.states, std::vector<int>{0});
  EXPECT_EQ(link.systemTimeCalls, 0);
  EXPECT_TRUE(link.disconnected.empty());

  TRecordingHost h;
  TFakeLink l;
  l.connected = false;  // a handle, but not connected
  context.Printer = context.Host = &h;
  context.Link = &l;
  EXPECT_EQ(Run({"SRV"}), kExitStartFailure);
  EXPECT_EQ(h.messages.back(), "e: Не удалось соединиться с сервером SRV на машине .");
  EXPECT_EQ(h.states, std::vector<int>{0});
  EXPECT_EQ(l.systemTimeCalls, 1);
  EXPECT_TRUE(l.disconnected.empty());
}

TEST_F(EntryTest, EventFailures) {
  struct TCase {
    bool Start, Stop, Fires;
    const char* Message;
  } cases[] = {
      {true, false, true, "e: Cannot create stop event!\n"},
      {false, true, true, "e: Cannot create start event!\n"},
      {false, false, true, "e: Cannot create stop event!\n"},
      {true, true, false, "e: Couldn't fire start event!\n"},
  };
  // With both events missing, the stop event is the one named. Each failure gives a single text,
  // so the started message has not been printed.
  for (const TCase& c : cases) {
    TRecordingHost h;
    h.giveStart = c.Start;
    h.giveStop = c.Stop;
    h.startSucceeds = c.Fires;
    TFakeLink l;
    context.Printer = context.Host = &h;
    context.Link = &l;
    EXPECT_EQ(Run({"SRV"}), kExitStartFailure);
    EXPECT_EQ(h.messages.back(), c.Message);
    EXPECT_EQ(h.messages.size(), 1u);
    EXPECT_TRUE(l.connects.empty());
    EXPECT_EQ(h.states, std::vector<int>{0});
  }
}

TEST_F(EntryTest, NamesNotValidUtf8AreShownAsFileNamesAre) {
  link.handle = 0;
  // The digits 18 are written as escapes because a hex escape takes in every hex digit after it:
  // \xd118 would be read as one character.
  Run({"\xcf\xd1\x31\x38", "\\\\\xd5\xce\xd1\xd2"});  // "ПС18" and "ХОСТ" in cp1251
  EXPECT_EQ(host.messages.back(), "e: Не удалось соединиться с сервером ПС18 на машине \\\\ХОСТ");
  ASSERT_EQ(link.connects.size(), 1u);
  EXPECT_EQ(link.connects[0], "\\\\\xd5\xce\xd1\xd2|\xcf\xd1\x31\x38");  // passed on as they are
}

TEST_F(EntryTest, SecondTaskOnTheSameFolderAndServerEnds) {
  // The lock is held by this very process, so the refusal names its own pid.
  std::unique_ptr<TInstanceLock> first;
  long owner = 0;
  ASSERT_EQ(TInstanceLock::Acquire(home / "nuv2xls-SRV.lock", first, owner), TInstanceLock::TResult::Acquired);
  EXPECT_EQ(Run({"SRV"}), kExitStartFailure);
  EXPECT_EQ(host.messages.back(), "e: Задача для сервера SRV уже запущена в каталоге " + home.Path() + " (процесс " +
                                      std::to_string(getpid()) + "), вторая завершается\n");
  EXPECT_TRUE(link.connects.empty());
  EXPECT_EQ(host.states, std::vector<int>{0});

  // Another server on the same folder is another task (refused only while
  // the first one runs and holds the folder's reports).
  EXPECT_EQ(Run({"SRV2"}), 0);
  // The single entry also shows that the refused run did not connect.
  EXPECT_EQ(link.connects, std::vector<std::string>{".|SRV2"});
  first.reset();
  EXPECT_EQ(Run({"SRV"}), 0);
  EXPECT_EQ(link.connects.back(), ".|SRV");
  // A name that would be a path stays one file in the program folder.
  EXPECT_EQ(InstanceLockName("../a b/ПС"), "nuv2xls-..%2Fa%20b%2FПС.lock");
}
