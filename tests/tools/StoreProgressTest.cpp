// The store tool's progress: rows and rate on a terminal's stderr,
// nothing when stderr is a file or a pipe.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "ToolRun.h"

namespace {

const std::string kStoreTool = NUV2XLS_BIN_DIR "/nuv2xls-store";

std::string Store(const std::string& name) {
  const std::string path = testing::TempDir() + "/progress-" + name + "-" + std::to_string(getpid()) + ".db";
  std::filesystem::remove(path);
  return path;
}

TEST(StoreProgress, DemoOnATerminalShowsRowsAndRate) {
  const std::string store = Store("terminal");
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(kStoreTool.c_str(), kStoreTool.c_str(), "demo", store.c_str(), "--day", "05.03.2024",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // The total comes last, as a line of its own (the terminal turns "\n" into "\r\n").
  std::smatch last;
  ASSERT_TRUE(std::regex_search(output, last, std::regex(R"((^|\n)done: (\d+) rows in \d+\.\d s, \d+ rows/s\r\n)")))
      << output;
  EXPECT_GT(std::stoll(last[2]), 1440 * 10);
  EXPECT_NE(output.find("demo store " + store), std::string::npos) << output;
  std::filesystem::remove(store);
}

TEST(StoreProgress, QuietWhenStderrIsNoTerminal) {
  const std::string store = Store("file");
  const nuv2xls::test::TRun run =
      nuv2xls::test::RunCommand("'" + kStoreTool + "' demo '" + store + "' --day 05.03.2024 2>&1 >/dev/null");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  std::filesystem::remove(store);
}

}  // namespace
