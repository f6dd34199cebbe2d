// Shared steps of the container tests: read a stream, rewrite a container.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nuv2xls::test {

using TBytes = std::vector<std::uint8_t>;

// The Workbook stream of a container held in memory.
TBytes ReadWorkbook(const TBytes& container);
// The container re-laid with payload as its new Workbook stream.
TBytes RewriteWorkbook(const TBytes& container, const TBytes& payload);
// The message of the exception that action raises, or "" when none.
template <typename F>
std::string FailureOf(F&& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "";
}
void WriteFile(const std::string& path, const TBytes& bytes);
TBytes ReadFile(const std::string& path);
// A fresh folder for a test's files.
std::string TempFolder(const std::string& name);
// Runs /usr/bin/python3 with tests/xls/check_container.py; returns its exit code and fills output.
int RunPythonCheck(const std::vector<std::string>& args, std::string& output);

}  // namespace nuv2xls::test
