// WriteFile of the mailing tests, apart from the server helpers, so that the
// queue tests can take the task tests' own.
#include <filesystem>
#include <fstream>

#include "TestSmtpServer.h"

namespace nuv2xls::test {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace nuv2xls::test
