// More files on which the engine once fell short (the fixtures' found2/
// folder): cells read twice, an RK record longer than its value, a screen tip
// where none may stand, a directory whose first entry is not the root, and
// the records a sheet nothing touches leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "WorkbookTestUtil.h"
#include "xls/Workbook.h"
#include "xls/XLSFile.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordFraming.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

fs::path Found(const std::string& name) { return fs::path(NUV2XLS_FIXTURES_DIR) / "found2" / name; }

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// How many cell records of a section name each cell, MULRK and MULBLANK
// counted cell by cell.
std::map<std::pair<int, int>, int> RecordsPerCell(
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& section) {
  std::map<std::pair<int, int>, int> count;
  for (const auto& [id, body] : section) {
    if (body.size() < 6) continue;
    const int row = Word(&body[0]), first = Word(&body[2]);
    if (id == 0x00BD || id == 0x00BE) {
      const int last = Word(&body[body.size() - 2]);
      for (int column = first; column <= last; ++column) ++count[{row, column}];
    } else if (id == 0x0201 || id == 0x0203 || id == 0x027E || id == 0x00FD || id == 0x0006 || id == 0x0205 ||
               id == 0x0204) {
      ++count[{row, first}];
    }
  }
  return count;
}

std::string CannotLoad(const fs::path& file, const std::string& message) {
  return "The file \"" + file.string() + "\" cannot be loaded: " + message + "\n";
}

}  // namespace

// A row with a MULBLANK over cells that later NUMBER records fill: the
// numbers, read last, are the cells, and a value put into the row loses none
// of them; LibreOffice reads the row as it reads the original's, and the
// value put.
TEST(FoundFilesMore, CellsReadTwiceKeepTheRecordReadLast) {
  const fs::path dir = FreshFolder("found2-twice");
  const fs::path in = dir / "in.xls", out = dir / "out.xls";
  fs::copy_file(Found("duplicate_cell_records.xls"), in);
  std::string output;
  ASSERT_EQ(RunXlsTool({"roundtrip", in.string(), out.string(), "--set", "1,1,15=9"}, output), 0) << output;
  for (const auto& [cell, records] : RecordsPerCell(SectionRecords(WorkbookStream(out), 1)))
    EXPECT_EQ(records, 1) << cell.first << "," << cell.second;
  ASSERT_EQ(ConvertToCsv(dir, {in, out}, output), 0) << output;
  const std::string before = FileText(dir / "csv" / "in-S.csv");
  EXPECT_EQ(before, "4,4.25,4.5,4.75,5,5.25,5.5,5.75,6,6.25,6.5,6.75,7\n");
  EXPECT_EQ(FileText(dir / "csv" / "out-S.csv"), before.substr(0, before.size() - 1) + ",,9\n");
  fs::remove_all(dir);
}

// An RK record longer than an RK next to another: joined into a MULRK whose
// length counts what it holds. The output loads again, and xlrd and
// LibreOffice read every cell of it as they read the original's.
TEST(FoundFilesMore, OversizedRkJoinsIntoARecordOfTheRightLength) {
  const fs::path dir = FreshFolder("found2-rk");
  const fs::path in = dir / "in.xls", out = dir / "out.xls", again = dir / "again.xls";
  fs::copy_file(Found("oversized_rk.xls"), in);
  std::string output;
  ASSERT_EQ(RunXlsTool({"roundtrip", in.string(), out.string()}, output), 0) << output;
  ASSERT_EQ(RunXlsTool({"roundtrip", out.string(), again.string()}, output), 0) << output;
  EXPECT_EQ(RunChangesScript({"compare", in.string(), out.string()}, output), 0) << output;
  ASSERT_EQ(ConvertToCsv(dir, {in, out}, output), 0) << output;
  EXPECT_GE(ExpectSameCsvSheets(dir), 1u);
  fs::remove_all(dir);
}

// A record whose length field does not count what follows it up to the end
// of its section is refused before anything is written, with where it is.
TEST(FoundFilesMore, RecordLengthsWrittenAreChecked) {
  TMemoryRecordOutput bytes;
  TFramedRecordOutput framed(bytes);
  const uint8_t mulrk[4 + 18] = {0xBD, 0x00, 35, 0};
  const uint8_t eof[4] = {0x0A, 0x00, 0, 0};
  framed.WriteBytes(mulrk, sizeof mulrk);
  framed.WriteBytes(eof, sizeof eof);
  try {
    framed.CheckSectionEnd(26);
    ADD_FAILURE() << "a record announcing more than it holds passed";
  } catch (const EXlsRecordError& failure) {
    EXPECT_STREQ(failure.what(),
                 "The workbook stream as saved would be damaged, nothing is written: a section ends at offset 26 "
                 "inside a record (record 0x00BD (MULRK) at offset 0 announces 35 bytes)");
  }
  EXPECT_EQ(bytes.Bytes.size(), 26u);
  TMemoryRecordOutput good;
  TFramedRecordOutput checked(good);
  const uint8_t rk[4 + 10] = {0x7E, 0x02, 10, 0};
  checked.WriteBytes(rk, sizeof rk);
  checked.WriteBytes(eof, 2);
  checked.WriteBytes(eof + 2, 2);
  EXPECT_NO_THROW(checked.CheckSectionEnd(18));
  EXPECT_THROW(checked.CheckSectionEnd(20), EXlsRecordError);
}

// A screen tip after a ROW record, where only one after a hyperlink may
// stand, is refused at load as the record reader refuses it, with the file,
// the record and its offset; nothing is saved.
TEST(FoundFilesMore, ScreenTipAfterARowIsRefused) {
  const fs::path dir = FreshFolder("found2-tip");
  const fs::path in = Found("hlinktooltip_after_row.xls"), out = dir / "out.xls";
  for (const std::vector<std::string>& set : {std::vector<std::string>{}, {"--set", "1,1,1=5"}}) {
    std::vector<std::string> args{"roundtrip", in.string(), out.string()};
    args.insert(args.end(), set.begin(), set.end());
    std::string output;
    EXPECT_EQ(RunXlsTool(args, output), 1);
    EXPECT_EQ(output, CannotLoad(in,
                                 "Error reading Excel records. File invalid: record 0x0800 (HLINKTOOLTIP) at "
                                 "offset 77"));
    EXPECT_FALSE(fs::exists(out));
  }
  fs::remove_all(dir);
}

// A directory whose first entry is not the root storage is refused by every
// command that opens the file, by name and with the reason; copy writes
// nothing.
TEST(FoundFilesMore, RootEntryOfAnotherTypeIsRefused) {
  const fs::path dir = FreshFolder("found2-root");
  const fs::path in = Found("root_entry_type0.xls"), out = dir / "out.xls";
  const std::string message = "The file \"" + in.string() +
                              "\" is invalid: the first directory entry is of type 0, not 5 (the root storage): the "
                              "directory is damaged\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", in.string()},
                                               {"copy", in.string(), out.string()},
                                               {"roundtrip", in.string(), out.string()}}) {
    std::string output;
    EXPECT_EQ(RunXlsTool(args, output), 1) << args[0];
    EXPECT_EQ(output, message) << args[0];
    EXPECT_FALSE(fs::exists(out)) << args[0];
  }
  fs::remove_all(dir);
}

// Running out of memory while reading says so, with where the reading stood.
TEST(FoundFilesMore, RunningOutOfMemorySaysWhere) {
  struct TExhausted : TRecordInput {
    void ReadStreamBytes(void*, size_t) override { throw std::bad_alloc(); }
    bool AtEnd(int) override { return false; }
    uint64_t BytesLeft() const override { return 1 << 20; }
  } input;
  TWorkbook workbook;
  try {
    workbook.ReadWorkbook(input);
    ADD_FAILURE() << "read without memory";
  } catch (const EXlsRecordError& failure) {
    EXPECT_STREQ(failure.what(), "Not enough memory to read the workbook stream: at the start of the stream");
  }
}

// Sheets nothing touches, embedded charts and chart sheets among them, are
// written as read but for the record kinds the engine drops everywhere
// (INDEX, DBCELL, MSODRAWINGSELECTION, the charts' FBI), the calculate-on-
// load flag of their formulas and the string indices of their LABELSST
// records; the workbook notes list those kinds.
TEST(FoundFilesMore, UntouchedSheetsLeaveOutOnlyTheListedRecords) {
  const fs::path dir = FreshFolder("found2-untouched");
  const fs::path in = Found("34775.xls"), out = dir / "out.xls";
  std::string output;
  ASSERT_EQ(RunXlsTool({"roundtrip", in.string(), out.string(), "--set", "1,1,1=5"}, output), 0) << output;
  const std::vector<uint8_t> before = WorkbookStream(in), after = WorkbookStream(out);
  const std::vector<uint16_t> dropped = {0x020B, 0x00D7, 0x00ED, 0x1060};
  size_t left = 0, substreams = 0;
  for (int section = 2; section <= 9; ++section) {
    auto read = SectionRecords(before, section), written = SectionRecords(after, section);
    left += std::erase_if(read, [&](const auto& record) {
      return std::find(dropped.begin(), dropped.end(), record.first) != dropped.end();
    });
    ASSERT_EQ(read.size(), written.size()) << section;
    for (size_t i = 0; i < read.size(); ++i) {
      ASSERT_EQ(read[i].first, written[i].first) << section << ":" << i;
      substreams += read[i].first == 0x0809;
      if (read[i].first == 0x00FD) read[i].second.resize(6), written[i].second.resize(6);
      if (read[i].first == 0x0006 && read[i].second.size() >= 16) read[i].second[14] |= 0x02;
      EXPECT_TRUE(read[i].second == written[i].second) << section << ":" << i;
    }
  }
  EXPECT_EQ(left, 34u);
  EXPECT_EQ(substreams, 12u);  // eight sheets, four embedded charts
  const std::string notes = FileText(fs::path(NUV2XLS_SOURCE_DIR) / "docs" / "WORKBOOK.md");
  for (const char* name : {"INDEX", "DBCELL", "MSODRAWINGSELECTION", "FBI"})
    EXPECT_NE(notes.find(name), std::string::npos) << name;
  fs::remove_all(dir);
}
