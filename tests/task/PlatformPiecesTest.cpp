// The Linux pieces under the task: file listing, stop event, readiness note,
// console key and the local-time instants of wall-clock boundaries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/Clock.h"
#include "platform/ConsoleKey.h"
#include "platform/FileEnum.h"
#include "platform/StopWait.h"
#include "platform/SystemdNotify.h"
#include "support/TaskTestSupport.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

// Files are created out of order, so the sorted result cannot come from creation order. The
// pattern ignores case, takes dot files and folders too, and must match to the end: c.xlsx stays
// out.
TEST(FileEnum, PatternCaseAndSortOrder) {
  TTempFolder tmp;
  for (const char* name : {"b.xls", "A.XLS", ".hidden.xls", "c.xlsx", "d.txt"}) WriteFile(tmp / name);
  std::filesystem::create_directory(tmp / "dir.xls");
  std::vector<TFileEntry> entries;
  ASSERT_EQ(EnumerateFiles(tmp.Path(), "*.xls", entries), TEnumStatus::Ok);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name + (e.IsFolder ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.xls", "A.XLS", "b.xls", "dir.xls/"}));
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::llabs(entries[1].CreationSec - now), 60);

  // The vector still holds four entries here, so finding it empty afterwards means a failed call
  // clears old results.
  EXPECT_EQ(EnumerateFiles(tmp / "missing", "*.xls", entries), TEnumStatus::NotFound);
  EXPECT_EQ(EnumerateFiles(tmp / "d.txt", "*.xls", entries), TEnumStatus::NotAFolder);
  EXPECT_TRUE(entries.empty());
}

TEST(StopEvent, SignalEndsTheWaitAndStaysSet) {
  auto stop = TSignalStopEvent::Install();
  ASSERT_TRUE(stop);
  EXPECT_FALSE(TSignalStopEvent::Install());  // one per process
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(stop->Wait(30), TWaitResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  ::raise(SIGTERM);
  // SIGTERM is raised before either wait begins, so both must return at once instead of after 60
  // s. The second shows that Wait does not consume the signal.
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(stop->Wait(60000), TWaitResult::Signalled);
  EXPECT_EQ(stop->Wait(60000), TWaitResult::Signalled);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(1));
}

TEST(Readiness, DatagramToNotifySocket) {
  TTempFolder tmp;
  const std::string path = tmp / "notify";
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  unsetenv("NOTIFY_SOCKET");
  EXPECT_TRUE(NotifyServiceManager("READY=1"));  // nobody to tell
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_TRUE(NotifyServiceManager("READY=1"));
  char buffer[64] = {0};
  // 7 is the length of READY=1 without a terminator; the zeroed buffer supplies one for the string
  // comparison. MSG_DONTWAIT makes a lost datagram fail the test instead of hanging it.
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT), 7);
  EXPECT_STREQ(buffer, "READY=1");
  // A path with no socket behind it is a failure, unlike the unset variable above, which counts as
  // success.
  setenv("NOTIFY_SOCKET", (tmp / "nobody").c_str(), 1);
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  setenv("NOTIFY_SOCKET", "relative", 1);
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  unsetenv("NOTIFY_SOCKET");
  ::close(fd);
}

TEST(ConsoleKey, NoTerminalIsNoKey) {
  int saved = ::dup(0);
  int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, 0);
  {
    // Built after descriptor 0 is replaced and destroyed before the next swap, so each object sees
    // a single stdin.
    TStdinConsoleKey keys;
    EXPECT_EQ(keys.ReadKey(), 0);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[0], 0);
  // A byte is already waiting, so the 0 below cannot be put down to empty input.
  ASSERT_EQ(::write(fds[1], "q", 1), 1);
  {
    TStdinConsoleKey keys;
    EXPECT_EQ(keys.ReadKey(), 0);  // a pipe is not a console
  }
  ::dup2(saved, 0);
  ::close(saved);
  ::close(devNull);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WallClock, InstantsAroundDaylightSavingChanges) {
  TTimeZone zone("Europe/Berlin");
  bool gap = false;
  // 31 March 2024: 02:00 CET jumps to 03:00 CEST at 01:00 UTC.
  const int64_t jump = int64_t{1711846800} * 1000;
  // The search starts at 01:00 CET. The clock never shows 02:00 that night, so the answer is the
  // jump, when it first reads 03:00.
  EXPECT_EQ(FirstInstantReaching(Wall(2024, 3, 31, 2, 0), jump - 3600000, &gap), jump);
  EXPECT_TRUE(gap);
  EXPECT_EQ(FirstInstantReaching(Wall(2024, 3, 31, 3, 0), jump - 3600000, &gap), jump);
  EXPECT_FALSE(gap);
  // The start is already past the skipped 02:30, so it is returned unchanged, still with gap set.
  EXPECT_EQ(FirstInstantReaching(Wall(2024, 3, 31, 2, 30), jump + 5, &gap), jump + 5);
  EXPECT_TRUE(gap);
  // 27 October 2024: 03:00 CEST goes back to 02:00 CET at 01:00 UTC.
  const int64_t back = int64_t{1729990800} * 1000;
  // Starting at 01:00 CEST, the first 02:30 comes at 00:30 UTC, half an hour before the change.
  EXPECT_EQ(FirstInstantReaching(Wall(2024, 10, 27, 2, 30), back - 7200000), back - 1800000);  // first reading
  EXPECT_EQ(FirstInstantReaching(Wall(2024, 10, 27, 2, 30), back), back + 1800000);            // second reading
  // From 02:59 CEST the clock falls back before reaching 03:00, so the answer lies an hour after
  // the change.
  EXPECT_EQ(FirstInstantReaching(Wall(2024, 10, 27, 3, 0), back - 60000), back + 3600000);
  EXPECT_EQ(TClock::LocalDateTimeOfUnixMs(back), Wall(2024, 10, 27, 2, 0));
  EXPECT_EQ(TClock::LocalDateTimeOfUnixMs(back - 1), Wall(2024, 10, 27, 2, 59, 59, 999));
}
