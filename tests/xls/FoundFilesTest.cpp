// Spreadsheets from other writers on which the engine once fell short (the
// fixtures' found/ folder): external-reference caches, the old FORMULA
// identifier, containers cut short, a workbook stream named in capitals, and
// saves that must give the same bytes when repeated.
#include <gtest/gtest.h>

#include "WorkbookTestUtil.h"
#include "support/FuzzValues.h"
#include "xls/ByteStream.h"
#include "xls/Ole2File.h"
#include "xls/Workbook.h"
#include "xls/Worksheet.h"
#include "xls/XLSFile.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

fs::path Found(const std::string& name) { return fs::path(NUV2XLS_FIXTURES_DIR) / "found" / name; }

}  // namespace

// Cells that read values through references to other workbooks keep them:
// LibreOffice shows every sheet of the output as it shows the original's.
TEST(FoundFiles, ExternalReferenceCachesReachLibreOffice) {
  const fs::path dir = FreshFolder("found-external");
  std::vector<fs::path> files;
  std::string output;
  for (const char* stem : {"60460", "19599-1"}) {
    files.push_back(dir / (std::string("in-") + stem + ".xls"));
    fs::copy_file(Found(std::string(stem) + ".xls"), files.back());
    files.push_back(dir / (std::string("out-") + stem + ".xls"));
    ASSERT_EQ(RunXlsTool({"roundtrip", files[files.size() - 2].string(), files.back().string()}, output), 0) << output;
  }
  ASSERT_EQ(ConvertToCsv(dir, files, output), 0) << output;
  EXPECT_EQ(ExpectSameCsvSheets(dir), 5u);
  EXPECT_NE(FileText(dir / "csv" / "out-60460-Questionnaire.csv").find("\nHours on course,7.36363636363636,"),
            std::string::npos);
  fs::remove_all(dir);
}

// FORMULA records under the identifier 0x0406 stay in their rows: xlrd reads
// every cell of the output as it reads the original's.
TEST(FoundFiles, OldFormulaIdentifierStaysACell) {
  const fs::path dir = FreshFolder("found-formula");
  std::string output;
  ASSERT_EQ(RunXlsTool({"roundtrip", Found("WrongFormulaRecordType.xls").string(), (dir / "out.xls").string(), "--set",
                        "1,20,1=7"},
                       output),
            0)
      << output;
  EXPECT_EQ(
      RunChangesScript(
          {"compare", Found("WrongFormulaRecordType.xls").string(), (dir / "out.xls").string(), "1,20,1=7"}, output),
      0)
      << output;
  fs::remove_all(dir);
}

// A container whose directory lies past the end of the file is refused with
// the file's name and what is missing, and nothing is saved.
TEST(FoundFiles, ContainersCutShortAreRefused) {
  const fs::path dir = FreshFolder("found-cut");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"26100_truncated216.xls",
       "is invalid: the directory needs sector 40 (bytes 20992-21503), past the end of the "
       "file at 21288 bytes: the file is cut short or damaged\n"},
      {"44297_truncated149.xls",
       "is invalid: the directory needs sector 27 (bytes 14336-14847), past the end of the "
       "file at 14699 bytes: the file is cut short or damaged\n"},
  };
  for (const auto& test : cases) {
    std::string output;
    EXPECT_EQ(RunXlsTool({"roundtrip", Found(test.file).string(), (dir / "out.xls").string()}, output), 1);
    EXPECT_EQ(output, "The file \"" + Found(test.file).string() + "\" " + test.reason);
    EXPECT_FALSE(fs::exists(dir / "out.xls"));
  }
  fs::remove_all(dir);
}

// Compound file names compare without regard to case: a workbook stream named
// "WORKBOOK" loads, and the output keeps the name.
TEST(FoundFiles, WorkbookStreamNamedInCapitals) {
  const fs::path dir = FreshFolder("found-capitals");
  const fs::path in = Found("WORKBOOK_in_capitals.xls"), out = dir / "out.xls";
  std::string output;
  ASSERT_EQ(RunXlsTool({"roundtrip", in.string(), out.string(), "--set", "1,3,3=Проба"}, output), 0) << output;
  EXPECT_EQ(RunChangesScript({"compare", in.string(), out.string(), "1,3,3=Проба"}, output), 0) << output;
  EXPECT_EQ(RunChangesScript({"streams", in.string(), out.string()}, output), 0) << output;
  ASSERT_EQ(RunXlsTool({"streams", out.string()}, output), 0);
  EXPECT_NE(output.find("\tstream\t"), std::string::npos);
  EXPECT_NE(output.find("\tWORKBOOK\n"), std::string::npos) << output;
  fs::remove_all(dir);
}

// Values put, saved, loaded and saved again: the second save gives the same
// bytes as the first, shared strings in the same order.
class SavedAgain : public ::testing::TestWithParam<fs::path> {};

TEST_P(SavedAgain, GivesTheSameBytes) {
  // A .wb file is a bare workbook stream, as the workbook fuzz target takes it.
  const std::string bare = GetParam().extension() == ".wb" ? FileText(GetParam()) : std::string();
  const std::vector<uint8_t> stream =
      bare.empty() ? WorkbookStream(GetParam()) : std::vector<uint8_t>(bare.begin(), bare.end());
  TMemoryRecordOutput first, second;
  {
    TWorkbook workbook;
    TMemoryRecordInput input(stream);
    workbook.ReadWorkbook(input);
    PutFuzzValues(workbook);  // as the workbook fuzz target does
    workbook.WriteWorkbook(first);
  }
  TWorkbook again;
  TMemoryRecordInput input(first.Bytes);
  again.ReadWorkbook(input);
  again.WriteWorkbook(second);
  EXPECT_TRUE(second.Bytes == first.Bytes);
}

static std::vector<fs::path> SavedAgainFiles() {
  std::vector<fs::path> files = PositiveFixtures();
  for (const char* name : {"45290.xls", "53984.xls", "bug55505.xls", "60460.xls", "19599-1.xls",
                           "WrongFormulaRecordType.xls", "WORKBOOK_in_capitals.xls"})
    files.push_back(Found(name));
  for (const char* name : {"corrupt_cfb_bad_directory.xls", "corrupt_cfb_sector_reuse_cyr.xls"})
    files.push_back(fs::path(NUV2XLS_FIXTURES_DIR) / "real" / name);
  for (const char* name : {"second_save_differs.xls", "second_save_differs_min.wb", "untouched_fuzz_finding.wb",
                           "duplicate_cell_records.xls", "oversized_rk.xls", "34775.xls"})
    files.push_back(fs::path(NUV2XLS_FIXTURES_DIR) / "found2" / name);
  return files;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SavedAgain, ::testing::ValuesIn(SavedAgainFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return FixtureTestName(info.param, info.index);
                         });

// A sheet that nothing touches is not taken apart: it is written as read,
// but for the index records, which go, and the string indices of its
// LABELSST records, which follow the table as saved (xlrd reads the same texts).
TEST(UntouchedSheets, AreWrittenAsRead) {
  const fs::path dir = FreshFolder("untouched");
  const fs::path in = fs::path(NUV2XLS_FIXTURES_DIR) / "templates" / "Большой_d1.xls", out = dir / "out.xls";
  TXLSFile file;
  file.CreateWorkbook();
  file.LoadFromFile(in.string());
  file.SelectSheet(1);
  file.PutCellValue(3, 1, TVariant("Проба"));
  const auto& data = static_cast<const TWorkSheet&>(file.Workbook().Sheet(1));
  EXPECT_TRUE(data.KeptAsRead());
  file.SaveToFile(out.string());
  EXPECT_TRUE(data.KeptAsRead());
  file.ReleaseWorkbook();

  auto before = SectionRecords(WorkbookStream(in), 2), after = SectionRecords(WorkbookStream(out), 2);
  std::erase_if(before, [](const auto& record) { return record.first == 0x00D7 || record.first == 0x020B; });
  ASSERT_EQ(before.size(), after.size());
  size_t labels = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i].first, after[i].first) << i;
    if (before[i].first == 0x00FD) {
      ++labels;
      std::fill(before[i].second.begin() + 6, before[i].second.end(), 0);
      std::fill(after[i].second.begin() + 6, after[i].second.end(), 0);
    }
    EXPECT_TRUE(before[i].second == after[i].second) << i;
  }
  EXPECT_GE(labels, 20000u);
  std::string output;
  EXPECT_EQ(RunChangesScript({"compare", in.string(), out.string(), "1,3,1=Проба"}, output), 0) << output;
  fs::remove_all(dir);
}

// The string table keeps the file's order and strings added follow it: a
// number put into an empty cell leaves every other record of the workbook,
// LABELSST indices included, as read (the index records apart).
TEST(UntouchedSheets, KeepTheirStringIndices) {
  const fs::path dir = FreshFolder("untouched-indices");
  const fs::path in = fs::path(NUV2XLS_FIXTURES_DIR) / "templates" / "Большой_d1.xls", out = dir / "out.xls";
  TXLSFile file;
  file.CreateWorkbook();
  file.LoadFromFile(in.string());
  file.SelectSheet(1);
  file.PutCellValue(300, 30, TVariant(12.5));
  file.PutCellValue(301, 30, TVariant("Новая строка"));
  file.SaveToFile(out.string());
  file.ReleaseWorkbook();
  auto before = SectionRecords(WorkbookStream(in), 2), after = SectionRecords(WorkbookStream(out), 2);
  std::erase_if(before, [](const auto& record) { return record.first == 0x00D7 || record.first == 0x020B; });
  EXPECT_TRUE(before == after);
  std::string output;
  EXPECT_EQ(RunChangesScript({"compare", in.string(), out.string(), "1,300,30=12.5", "1,301,30=Новая строка"}, output),
            0)
      << output;
  fs::remove_all(dir);
}
