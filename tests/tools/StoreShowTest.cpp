// nuv2xls-store show: what a store holds, and the events of a range one by one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "ToolRun.h"

namespace {

using nuv2xls::test::RunCommand;

// The path is wrapped in single quotes, so it can be spliced into a shell command even when the
// build folder's name holds spaces.
const std::string kStoreTool = "'" NUV2XLS_BIN_DIR "/nuv2xls-store'";

TEST(StoreShow, ListsPointsArchivesAndTheEventsOfARange) {
  // The process id keeps runs side by side apart, and removing a leftover file lets the demo
  // command start from nothing.
  const std::string store = testing::TempDir() + "/show-" + std::to_string(getpid()) + ".db";
  std::filesystem::remove(store);
  ASSERT_EQ(RunCommand(kStoreTool + " demo '" + store + "' --day 05.03.2024 >/dev/null").code, 0);

  const auto plain = RunCommand(kStoreTool + " show '" + store + "'");
  ASSERT_EQ(plain.code, 0);
  EXPECT_NE(plain.out.find("  TT5:12:3  \""), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  0 \"Минутный\", step 60 s: "), std::string::npos);
  EXPECT_NE(plain.out.find(" values, 05.03.2024 00:00:00 .. 05.03.2024 23:59:00\n"), std::string::npos);
  EXPECT_EQ(plain.out.find("\nevents 05.03.2024"), std::string::npos) << "no range, no event list";

  const auto ranged =
      RunCommand(kStoreTool + " show '" + store + "' --from '05.03.2024 06:00:00' --to '05.03.2024 11:59:59'");
  ASSERT_EQ(ranged.code, 0);
  const size_t list = ranged.out.find("events 05.03.2024 06:00:00 .. 05.03.2024 11:59:59:\n");
  ASSERT_NE(list, std::string::npos) << ranged.out;
  // Reading starts at the list's heading, and the first getline drops it, so the loop below begins
  // with the first event.
  std::istringstream lines(ranged.out.substr(list));
  std::string line;
  std::getline(lines, line);
  // Group 1 is the hour, group 2 an optional fraction of a second and group 3 the event's type
  // number; the checks below use groups 1 and 3.
  const std::regex event(R"(  05\.03\.2024 (\d\d):\d\d:\d\d(\.\d+)?  [a-z ]+ \((\d+)\)  \S+  importance \d.*)");
  int events = 0, telecontrol = 0;
  // The loop ends at the first line that does not start with the day. That line stays in the
  // variable, and the total is checked against it afterwards.
  while (std::getline(lines, line) && line.rfind("  05.03.2024", 0) == 0) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, event)) << line;
    EXPECT_GE(std::stoi(m[1]), 6) << line;
    EXPECT_LE(std::stoi(m[1]), 11) << line;
    // Type 4 lines must also carry a result, with 1 as executed and other numbers as error codes,
    // and an operator.
    if (m[3] == "4") {
      ++telecontrol;
      EXPECT_TRUE(std::regex_search(line, std::regex(R"(  result (1 \(executed\)|\d+ \(error code\)))"))) << line;
      EXPECT_NE(line.find("  operator \""), std::string::npos) << line;
    }
    ++events;
  }
  EXPECT_EQ(line, "  " + std::to_string(events) + " events");
  EXPECT_GT(events, 10);
  EXPECT_GT(telecontrol, 0);
  std::filesystem::remove(store);
}

}  // namespace
