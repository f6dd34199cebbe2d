// Every .xls fixture from other writers: the Workbook stream read through the
// container and the rewritten copy are checked against olefile and xlrd.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ContainerTestUtil.h"
#include "xls/ByteStream.h"
#include "xls/Ole2File.h"
#include "xls/records/RecordReader.h"

namespace nuv2xls::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Fixtures() {
  std::vector<std::string> files;
  for (const char* folder : {"real", "templates"})
    for (const auto& e : fs::directory_iterator(fs::path(NUV2XLS_FIXTURES_DIR) / folder))
      if (e.path().extension() == ".xls") files.push_back(e.path().string());
  // A directory is listed in no particular order. Sorting keeps each file's index, which is part
  // of its test name, the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The file name in the message is empty because these tests read the container from memory.
constexpr char kExcel95[] = "The file \"\" is invalid: an Excel 5/95 workbook (no \"Workbook\" stream)";

// Files that are not Excel 97 containers fail at the container with these messages.
const std::map<std::string, std::string>& ContainerFailures() {
  // The keys are file names without the extension, and the map is built on first use.
  static const std::map<std::string, std::string> failures = {
      {"biff4_no_container",
       "The file \"\" is invalid: an Excel 2.x-4.0 workbook (a BIFF4 stream, not a compound file)"},
      {"biff5_comments", kExcel95},  // workbook stream named "Book"
      {"biff5_cyrillic_cp1251", kExcel95},
      {"biff5_excel95", kExcel95},
      {"truncated_comments_simple",  // sectors cut off
       "The file \"\" is invalid: the FAT needs sector 24 (bytes 12800-13311), past the end of the file at 9216 "
       "bytes: the file is cut short or damaged"},
  };
  return failures;
}

class ContainerFixture : public testing::TestWithParam<std::string> {};

TEST_P(ContainerFixture, WorkbookAndCopyMatchIndependentReaders) {
  const std::string path = GetParam();
  const std::string stem = fs::path(path).stem().string();
  const TBytes original = ReadFile(path);
  auto expected = ContainerFailures().find(stem);
  if (expected != ContainerFailures().end()) {
    // The whole message must match, and the test ends here because such a file has no workbook to
    // copy.
    EXPECT_EQ(FailureOf([&] { ReadWorkbook(original); }), expected->second);
    return;
  }
  const TBytes workbook = ReadWorkbook(original);
  const TBytes copy = RewriteWorkbook(original, workbook);
  // A shorter workbook reads back from the copy as 4096 bytes, the size below which a compound
  // file keeps a stream in its mini stream; a longer one keeps its length.
  EXPECT_EQ(ReadWorkbook(copy).size(), std::max<std::size_t>(workbook.size(), 4096));

  // A hash of the name gives a folder name of plain digits, whatever characters the fixture's name
  // has.
  const std::string dir = TempFolder("fixture-" + std::to_string(std::hash<std::string>{}(stem)));
  WriteFile(dir + "/workbook.bin", workbook);
  WriteFile(dir + "/copy.xls", copy);
  std::string output;
  EXPECT_EQ(RunPythonCheck({path, dir + "/workbook.bin", dir + "/copy.xls"}, output), 0) << output;
  fs::remove_all(dir);
}

// The record layer reads its records straight from the container, as a load does.
TEST_P(ContainerFixture, RecordsReadStraightFromTheContainer) {
  const std::string stem = fs::path(GetParam()).stem().string();
  // Files that fail at the container have no records to read, and the test above already covers
  // them.
  if (ContainerFailures().count(stem)) return;
  TFileStream file(GetParam(), TFileStream::TMode::Read);
  TOle2File container(file);
  container.OpenNamedStream(kWorkbookStreamName);
  std::string failure = FailureOf([&] {
    TLookAheadHeader header;
    ReadLookAheadHeader(container, header);
    while (!header.AtStreamEnd) ReadNextRecord(container, header);
  });
  // An empty string means that the loop reached the end of the stream without an exception.
  // Encrypted fixtures are recognised by their file name and must stop with the password message.
  EXPECT_EQ(failure, stem.rfind("encrypted_", 0) == 0 ? "File is password protected" : "");
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores here, so other characters become
  // underscores. Names may then coincide, and the index added below keeps them distinct. The cast
  // is needed because isalnum is undefined for negative values.
  for (char c : fs::path(info.param).stem().string()) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name + "_" + std::to_string(info.index);
}

// The folders are listed when the tests are registered, so an .xls file added to them is tested
// without a change here.
INSTANTIATE_TEST_SUITE_P(Fixtures, ContainerFixture, testing::ValuesIn(Fixtures()), TestName);

}  // namespace
}  // namespace nuv2xls::test
