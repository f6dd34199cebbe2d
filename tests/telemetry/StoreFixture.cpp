/*
 * Runs the store tool as a child process through the shell and uses it to build the stores that
 * tests read. Arguments are quoted word by word, the output is read to its end and the wait status
 * becomes an exit code. Building a store is one create followed by an import per CSV kind,
 * stopping at the first failure.
 */
#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "support/ShellWords.h"

namespace nuv2xls::test {

TToolResult RunStoreTool(const std::vector<std::string>& args) {
  std::string command = ShellQuoted(std::string(NUV2XLS_BIN_DIR) + "/nuv2xls-store");
  AppendShellWords(command, args);
  command += " 2>&1";
  TToolResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.Output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-telemetry-XXXXXX").string();
  // mkdtemp overwrites the X's in place; if it fails, path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string DataFile(const std::string& name) {
  return std::string(NUV2XLS_SOURCE_DIR) + "/tests/telemetry/data/" + name;
}

void BuildFixtureStore(const std::string& path) {
  TToolResult created = RunStoreTool({"create", path});
  ASSERT_EQ(created.ExitCode, 0) << created.Output;
  // archive-defs before archives: the archives name archive 1.
  for (const char* kind : {"points", "values", "archive-defs", "archives", "classes", "setpoints", "alarms",
                           "tc-errors", "messages", "events"}) {
    TToolResult r = RunStoreTool({"import", path, kind, DataFile(std::string(kind) + ".csv")});
    ASSERT_EQ(r.ExitCode, 0) << kind << ": " << r.Output;
  }
}

}  // namespace nuv2xls::test
