// Every fixture loaded through the facade and saved with no change reads the
// same in an independent reader, and saving the output again gives the same
// workbook stream.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "xls/ByteStream.h"
#include "xls/Ole2File.h"
#include "xls/XLSFile.h"

using namespace nuv2xls;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> PositiveFixtures() {
  std::vector<fs::path> files;
  for (const char* folder : {"real", "templates"})
    for (const auto& entry : fs::directory_iterator(fs::path(NUV2XLS_FIXTURES_DIR) / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".xls") continue;
      if (name.rfind("encrypted", 0) == 0 || name.rfind("biff", 0) == 0 || name.rfind("truncated", 0) == 0 ||
          name.rfind("corrupt", 0) == 0)
        continue;
      files.push_back(entry.path());
    }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> WorkbookStream(const fs::path& file) {
  TFileStream stream(file.string(), TFileStream::TMode::Read);
  TOle2File container(stream);
  container.OpenNamedStream(kWorkbookStreamName);
  std::vector<uint8_t> bytes(container.StreamSize());
  container.ReadStreamBytes(bytes.data(), bytes.size());
  return bytes;
}

int RunCommand(const std::string& command) { return std::system(command.c_str()); }

} // namespace

class WorkbookRoundTrip : public ::testing::TestWithParam<fs::path> {};

TEST_P(WorkbookRoundTrip, ReadsTheSameAfterASave) {
  const fs::path fixture = GetParam();
  const fs::path dir = fs::temp_directory_path() /
                       ("nuv2xls-roundtrip-" + std::to_string(::getpid()) + "-" + fixture.stem().string());
  fs::create_directories(dir);
  const fs::path once = dir / "once.xls";
  const fs::path twice = dir / "twice.xls";
  {
    TXLSFile file;
    file.CreateWorkbook();
    ASSERT_NO_THROW(file.LoadFromFile(fixture.string()));
    ASSERT_NO_THROW(file.SaveToFile(once.string()));
    file.ReleaseWorkbook();
  }
  fs::path sidecar = fixture;
  sidecar.replace_extension(".json");
  const std::string check = "/usr/bin/python3 '" + std::string(NUV2XLS_FIXTURES_DIR) +
                            "/tools/check_roundtrip.py' '" + sidecar.string() + "' '" + once.string() + "' > '" +
                            (dir / "check.txt").string() + "' 2>&1";
  EXPECT_EQ(RunCommand(check), 0) << std::ifstream(dir / "check.txt").rdbuf();
  {
    TXLSFile file;
    file.CreateWorkbook();
    file.LoadFromFile(once.string());
    file.SaveToFile(twice.string());
    file.ReleaseWorkbook();
  }
  EXPECT_EQ(WorkbookStream(once), WorkbookStream(twice));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookRoundTrip, ::testing::ValuesIn(PositiveFixtures()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name;
                           for (char c : info.param.stem().string())
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_" + std::to_string(info.index);
                         });
