// Every fixture loaded through the facade and saved with no change reads the
// same in an independent reader (sheets, every cell, names, comments), keeps
// every other stream byte for byte, and saving the output again gives the same
// workbook stream.
#include <gtest/gtest.h>

#include "WorkbookTestUtil.h"
#include "xls/ByteStream.h"
#include "xls/Ole2File.h"
#include "xls/XLSFile.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

void LoadAndSave(const fs::path& from, const fs::path& to) {
  TXLSFile file;
  file.CreateWorkbook();
  try {
    file.LoadFromFile(from.string());
    file.SaveToFile(to.string());
  } catch (...) {
    file.ReleaseWorkbook();
    throw;
  }
  file.ReleaseWorkbook();
}

}  // namespace

class WorkbookRoundTrip : public ::testing::TestWithParam<fs::path> {};

TEST_P(WorkbookRoundTrip, ReadsTheSameAfterASave) {
  const fs::path fixture = GetParam();
  const fs::path dir = FreshFolder("roundtrip-" + fixture.stem().string());
  const fs::path once = dir / "once.xls";
  const fs::path twice = dir / "twice.xls";
  ASSERT_NO_THROW(LoadAndSave(fixture, once));
  std::string output;
  EXPECT_EQ(RunChangesScript({"compare", fixture.string(), once.string()}, output), 0) << output;
  EXPECT_EQ(RunChangesScript({"streams", fixture.string(), once.string()}, output), 0) << output;
  fs::path sidecar = fixture;
  sidecar.replace_extension(".json");
  EXPECT_EQ(
      RunShell("/usr/bin/python3 " + ShellQuoted(std::string(NUV2XLS_FIXTURES_DIR) + "/tools/check_roundtrip.py") +
                   " " + ShellQuoted(sidecar.string()) + " " + ShellQuoted(once.string()),
               output),
      0)
      << output;
  ASSERT_NO_THROW(LoadAndSave(once, twice));
  EXPECT_EQ(WorkbookStream(once), WorkbookStream(twice));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookRoundTrip, ::testing::ValuesIn(PositiveFixtures()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return FixtureTestName(info.param, info.index);
                         });
