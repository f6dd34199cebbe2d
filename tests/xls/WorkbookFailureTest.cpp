// The workbook's and the facade's failure cases and edge cases: visible-sheet
// rules, a BOUNDSHEET count that does not match the sheets, drawings whose
// client records are missing or interrupted, saves that must leave no file,
// and the facade's index, comment and value rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ContainerTestUtil.h"
#include "WorkbookTestUtil.h"
#include "platform/Encoding.h"
#include "xls/Worksheet.h"
#include "xls/XLSFile.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordIds.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

std::string Real(const std::string& name) { return std::string(NUV2XLS_FIXTURES_DIR) + "/real/" + name; }

// A workbook stream as its records, for editing.
struct TRawRecord {
  uint16_t id;
  // The body excludes the 4-byte header, whose id and length JoinRecords writes again from these
  // two fields.
  TBytes body;
};

// Walks the 4-byte headers, id then body length, both little-endian: 09 08 10 00 reads as id
// 0x0809 with 16 body bytes, so the next header is 20 bytes on. A last body that runs past the
// stream is clipped to what is there, and one to three bytes left after the last record are
// dropped.
std::vector<TRawRecord> SplitRecords(const TBytes& stream) {
  std::vector<TRawRecord> records;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const uint16_t id = static_cast<uint16_t>(stream[pos] | stream[pos + 1] << 8);
    const size_t length = static_cast<size_t>(stream[pos + 2] | stream[pos + 3] << 8);
    records.push_back({id, TBytes(stream.begin() + static_cast<long>(pos + 4),
                                  stream.begin() + static_cast<long>(std::min(stream.size(), pos + 4 + length)))});
    pos += 4 + length;
  }
  return records;
}

// Takes the length from the body's present size, so an edit may grow or shrink a body and the
// records after it still line up. The header holds 16 bits of length, so a body must stay below
// 65,536 bytes.
TBytes JoinRecords(const std::vector<TRawRecord>& records) {
  TBytes stream;
  for (const auto& record : records) {
    stream.push_back(static_cast<uint8_t>(record.id));
    stream.push_back(static_cast<uint8_t>(record.id >> 8));
    stream.push_back(static_cast<uint8_t>(record.body.size()));
    stream.push_back(static_cast<uint8_t>(record.body.size() >> 8));
    stream.insert(stream.end(), record.body.begin(), record.body.end());
  }
  return stream;
}

// Gives records.size() when no record matches. Edits that index with the result therefore rely on
// the fixture holding such a record.
size_t IndexOf(const std::vector<TRawRecord>& records, uint16_t id, size_t from = 0) {
  for (size_t i = from; i < records.size(); ++i)
    if (records[i].id == id) return i;
  return records.size();
}

// A failure of a file's contents, as the facade tells it.
std::string CannotLoad(const std::string& path, const std::string& message) {
  return "The file \"" + path + "\" cannot be loaded: " + message;
}

// A worksheet is taken apart when first used: the damage inside one shows
// then, with the message a load of it gives.
void LoadAndUseEverySheet(TXLSFile& file, const std::string& path) {
  file.LoadFromFile(path);
  for (size_t i = 0; i < file.Workbook().SheetCount(); ++i) {
    // SelectSheet counts from 1 while the loop counts from 0. The comment's text is thrown away:
    // asking for it is what makes the sheet be taken apart, and a failure there leaves this
    // function just as one from the load does.
    file.SelectSheet(static_cast<int>(i) + 1);
    file.CellCommentText(1, 1);
  }
}

// Gives each test its own folder and one facade object. Tests that go through several damaged
// files use a local TXLSFile per case instead and leave file_ without a workbook.
class WorkbookFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshFolder("workbook-failures-" +
                       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override {
    // Asks without throwing, because a test that never called Load or CreateWorkbook has no
    // workbook to release.
    if (file_.Workbook(std::nothrow)) file_.ReleaseWorkbook();
    fs::remove_all(dir_);
  }

  // A fixture with its workbook stream edited, written into the test's folder.
  std::string Edited(const std::string& fixture, const std::function<void(std::vector<TRawRecord>&)>& edit) {
    // The edit sees plain records and need not care for lengths: JoinRecords computes them afresh
    // before the stream goes back into the container. The written file is named after the fixture,
    // so a second edit of the same fixture within one test takes the same path.
    const TBytes container = ReadFile(Real(fixture));
    std::vector<TRawRecord> records = SplitRecords(ReadWorkbook(container));
    edit(records);
    const std::string path = (dir_ / ("edited-" + fixture)).string();
    WriteFile(path, RewriteWorkbook(container, JoinRecords(records)));
    return path;
  }

  void Load(const std::string& path) {
    file_.CreateWorkbook();
    file_.LoadFromFile(path);
  }

  std::string Output() const { return (dir_ / "out.xls").string(); }
  // Returns the failure's message, or an empty string when the save succeeds. The path is the same
  // at each call, and a save refuses an existing file, so a test that saves twice has to delete
  // the first output in between.
  std::string SaveFailure() {
    return FailureOf([&] { file_.SaveToFile(Output()); });
  }

  fs::path dir_;
  TXLSFile file_;
};

TEST_F(WorkbookFailures, SelectedHiddenSheetRefusesToSaveAndLeavesNoFile) {
  Load(Real("comments_simple.xls"));
  TBoundSheetRecord& first = *file_.Workbook().Globals().BoundSheet(0);
  // The low two bits of the options word hold the sheet's visibility: 0 visible, 1 hidden, 2 very
  // hidden. Clearing them with ~3u before setting the new state keeps the other option bits.
  first.SetWord(4, static_cast<uint16_t>((first.Options() & ~3u) | 1u));
  ASSERT_TRUE(file_.Workbook().Sheet(0).Window2()->IsSelected());
  EXPECT_EQ(SaveFailure(), "To save this file, you must select a visible sheet");
  EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(WorkbookFailures, NoVisibleSheetRefusesToSaveAndLeavesNoFile) {
  Load(Real("comments_simple.xls"));
  TWorkbook& workbook = file_.Workbook();
  // Hides the sheets with state 2 and also clears 0x0200, the selected bit of WINDOW2. Were a
  // hidden sheet still selected, the save could stop at the message about selecting a visible
  // sheet, as in the test above, and not reach the one expected here.
  for (size_t i = 0; i < workbook.SheetCount(); ++i) {
    TBoundSheetRecord& sheet = *workbook.Globals().BoundSheet(i);
    sheet.SetWord(4, static_cast<uint16_t>((sheet.Options() & ~3u) | 2u));
    TWindow2Record* window = workbook.Sheet(i).Window2();
    window->SetWord(0, static_cast<uint16_t>(window->GetWord(0) & ~0x0200u));
  }
  EXPECT_EQ(SaveFailure(), "There are not visible sheets on the file");
  EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(WorkbookFailures, FirstVisibleTabIsTheLowestVisibleSheet) {
  Load(Real("comments_simple.xls"));
  TWorkbook& workbook = file_.Workbook();
  // Hides sheets 0 and 1 and takes their selection away, so the save is allowed and sheet 2 is the
  // lowest one still visible.
  for (size_t i : {0u, 1u}) {
    TBoundSheetRecord& sheet = *workbook.Globals().BoundSheet(i);
    sheet.SetWord(4, static_cast<uint16_t>((sheet.Options() & ~3u) | 1u));
    TWindow2Record* window = workbook.Sheet(i).Window2();
    window->SetWord(0, static_cast<uint16_t>(window->GetWord(0) & ~0x0200u));
  }
  ASSERT_EQ(SaveFailure(), "");
  TXLSFile again;
  again.CreateWorkbook();
  again.LoadFromFile(Output());
  // The word at offset 12 of WINDOW1 is the first tab shown, counted from 0, so 2 means the third
  // sheet. It is read from the saved file, which shows that the save wrote it.
  EXPECT_EQ(again.Workbook().Globals().Window1()->GetWord(12), 2);
  again.ReleaseWorkbook();
}

TEST_F(WorkbookFailures, MoreBoundSheetsThanSheetsLoadsButDoesNotSave) {
  const std::string path = Edited("comments_simple.xls", [](std::vector<TRawRecord>& records) {
    // Cut the stream after the second sheet's EOF: three BOUNDSHEETs, two sheets.
    size_t bofs = 0, i = 0;
    // The globals open with the first BOF and the three sheets with the next ones, so the fourth
    // BOF starts the third sheet. The count goes up only at a BOF because && tests the id first.
    for (; i < records.size(); ++i)
      if (records[i].id == RecordId::Bof && ++bofs == 4) break;
    records.resize(i);
  });
  Load(path);
  EXPECT_EQ(file_.Workbook().SheetCount(), 2u);
  EXPECT_EQ(SaveFailure(), "Error reading Excel records. File invalid");
  EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(WorkbookFailures, ZeroBytesAfterTheLastSheetAreNeverRead) {
  // The added record has id 0 and a body of 300 zeros, and stands behind the last sheet's EOF. It
  // must neither add a fourth sheet nor make the save fail.
  Load(Edited("comments_simple.xls", [](std::vector<TRawRecord>& records) { records.push_back({0, TBytes(300, 0)}); }));
  EXPECT_EQ(file_.Workbook().SheetCount(), 3u);
  EXPECT_EQ(SaveFailure(), "");
}

// The expected offsets belong to this fixture's layout, so replacing the fixture means working
// them out again. The first two cases share 2221: an inserted record takes the place where OBJ
// stood, and a changed id leaves the record where it was.
TEST_F(WorkbookFailures, DrawingClientRecordsMustFollowTheirShape) {
  struct TCase {
    const char* what;
    std::function<void(std::vector<TRawRecord>&)> edit;
    const char* message;
  } cases[] = {
      {"a record between a shape and its OBJ",
       [](std::vector<TRawRecord>& r) {
         r.insert(r.begin() + static_cast<long>(IndexOf(r, RecordId::Obj)), TRawRecord{0x0087, {}});
       },
       "The file has an unsupported drawing record: record 0x0087 at offset 2221"},
      {"a client record that is not OBJ", [](std::vector<TRawRecord>& r) { r[IndexOf(r, RecordId::Obj)].id = 0x0087; },
       "The file has an unsupported drawing record: record 0x0087 at offset 2221"},
      {"a client record that is not TXO", [](std::vector<TRawRecord>& r) { r[IndexOf(r, RecordId::Txo)].id = 0x0087; },
       "The file has an unsupported drawing record: record 0x0087 at offset 2289"},
      {"drawing data interrupted by another record",
       [](std::vector<TRawRecord>& r) {
         // Searching from the TXO on finds the drawing record that follows the comment's text, not
         // one before it. The inserted record lands between the two, and the refusal has a
         // different message from the cases above.
         const size_t txo = IndexOf(r, RecordId::Txo);
         const size_t next = IndexOf(r, RecordId::MsoDrawing, txo);
         r.insert(r.begin() + static_cast<long>(next), TRawRecord{0x0087, {}});
       },
       "Error reading Excel records. File invalid: record 0x0087 at offset 2368"},
  };
  for (const auto& test : cases) {
    const std::string path = Edited("comments_simple.xls", test.edit);
    TXLSFile file;
    file.CreateWorkbook();
    // LoadAndUseEverySheet covers both moments at which damage may show, so a case passes whether
    // the load itself or the first use of the sheet refuses the record.
    EXPECT_EQ(FailureOf([&] { LoadAndUseEverySheet(file, path); }), CannotLoad(path, test.message)) << test.what;
    file.ReleaseWorkbook();
  }
}

// Where a stream of edited records puts the record at index.
size_t OffsetOf(const std::vector<TRawRecord>& records, size_t index) {
  size_t offset = 0;
  // A record takes its 4-byte header plus its body: after bodies of 16 and 0 bytes, the record at
  // index 2 starts at 20 + 4 = 24.
  for (size_t i = 0; i < index; ++i) offset += 4 + records[i].body.size();
  return offset;
}

// Refusals of a record say which one and where it stands, and the facade
// names the file, whether the sheet is read at load or first used later.
TEST_F(WorkbookFailures, RefusalsNameTheFileTheRecordAndItsOffset) {
  struct TCase {
    const char* what;
    std::function<size_t(std::vector<TRawRecord>&)> edit;  // returns the index of the record refused
    const char* message;
  } cases[] = {
      {"a second ROW record for a row",
       [](std::vector<TRawRecord>& r) {
         // The copy goes right behind the original. The first ROW is still valid and the second is
         // the one refused, hence row + 1.
         const size_t row = IndexOf(r, RecordId::Row);
         r.insert(r.begin() + static_cast<long>(row) + 1, r[row]);
         return row + 1;
       },
       "Duplicated ROW record: record 0x0208 (ROW)"},
      {"a ROW record of 3 bytes",
       [](std::vector<TRawRecord>& r) {
         const size_t row = IndexOf(r, RecordId::Row);
         r[row].body.resize(3);
         return row;
       },
       "Record with ID 0x208 is invalid: record 0x0208 (ROW)"},
      {"a sheet of an older version",
       [](std::vector<TRawRecord>& r) {
         // Starting at index 1 skips the BOF of the globals and finds the first sheet's. Byte 1 is
         // the high byte of the little-endian version word, so 0x0600 becomes 0x0500 for this
         // sheet alone.
         const size_t bof = IndexOf(r, RecordId::Bof, 1);
         r[bof].body[1] = 0x05;
         return bof;
       },
       "Template file is saved with an invalid Excel version: record 0x0809 (BOF)"},
  };
  for (const auto& test : cases) {
    size_t refused = 0;
    std::vector<TRawRecord> edited;
    // The edited records are kept as well as written, so that OffsetOf can work out where the
    // refused record stands. No offset is fixed in this table, unlike in the drawing cases.
    const std::string path = Edited("comments_simple.xls", [&](std::vector<TRawRecord>& r) {
      refused = test.edit(r);
      edited = r;
    });
    TXLSFile file;
    file.CreateWorkbook();
    EXPECT_EQ(FailureOf([&] { LoadAndUseEverySheet(file, path); }),
              CannotLoad(path, std::string(test.message) + " at offset " + std::to_string(OffsetOf(edited, refused))))
        << test.what;
    file.ReleaseWorkbook();
  }
}

TEST_F(WorkbookFailures, DamagedCommentsAndChartSheets) {
  struct TCase {
    const char* fixture;
    const char* what;
    std::function<void(std::vector<TRawRecord>&)> edit;
    const char* message;
  } cases[] = {
      {"comments_simple.xls", "a TXO announcing more characters than its CONTINUE records hold",
       [](std::vector<TRawRecord>& r) {
         auto& body = r[IndexOf(r, RecordId::Txo)].body;
         // Bytes 10 and 11 hold the text's length, low byte first: 0x03E8 is 1000 characters, more
         // than the CONTINUE records after it supply.
         body[10] = 0xE8, body[11] = 0x03;
       },
       "Error reading record: record 0x01B6 (TXO) at offset 2289 is shorter than its contents say"},
      {"chart_scatter_chartsheet.xls", "a chart sheet whose BEGIN never closes",
       [](std::vector<TRawRecord>& r) {
         size_t bofs = 0;
         // The third BOF opens the chart sheet, after the globals and the worksheet. From there on
         // the END records go, so the reader comes to the sheet's EOF with a block still open. The
         // i-- makes up for the erase: the loop's ++i returns to the same index, where the next
         // record now stands.
         for (size_t i = 0; i < r.size(); ++i) {
           if (r[i].id == RecordId::Bof) ++bofs;
           if (bofs >= 3 && r[i].id == RecordId::ChartEnd) r.erase(r.begin() + static_cast<long>(i--));
         }
       },
       "Error reading Excel records. File invalid: record 0x000A (EOF) at offset 24457"},
      {"charts_embedded_chartsheet_comments.xls", "an embedded chart without its EOF",
       [](std::vector<TRawRecord>& r) {
         // The first BOF inside the first worksheet opens an embedded chart.
         const size_t sheet = IndexOf(r, RecordId::Bof, 1);
         // Without its EOF the chart runs on into the worksheet's later records, and the reader
         // refuses a BOF it meets there.
         const size_t chart = IndexOf(r, RecordId::Bof, sheet + 1);
         r.erase(r.begin() + static_cast<long>(IndexOf(r, RecordId::Eof, chart)));
       },
       "Error reading Excel records. File invalid: record 0x0809 (BOF) at offset 32977"},
  };
  for (const auto& test : cases) {
    const std::string path = Edited(test.fixture, test.edit);
    TXLSFile file;
    file.CreateWorkbook();
    EXPECT_EQ(FailureOf([&] { LoadAndUseEverySheet(file, path); }), CannotLoad(path, test.message)) << test.what;
    file.ReleaseWorkbook();
  }
}

// A stream cut inside a record, and one that holds only its globals, say what
// is damaged.
TEST_F(WorkbookFailures, DamagedStreamsSayWhatIsDamaged) {
  // Cut two bytes into the body of the first record past 8,000 bytes (a
  // stream below 4,096 bytes would be padded with zeros).
  const TBytes container = ReadFile(Real("sst_continue_rich_comments.xls"));
  const std::vector<TRawRecord> records = SplitRecords(ReadWorkbook(container));
  size_t offset = 0, at = 0;
  // Stops at the first record that starts at 8,000 or later and has at least 4 body bytes, so
  // cutting after two of them leaves at least two missing.
  for (; offset < 8000 || records[at].body.size() < 4; ++at) offset += 4 + records[at].body.size();
  const size_t length = records[at].body.size();
  char id[8];
  std::snprintf(id, sizeof id, "0x%04X", records[at].id);
  TBytes cut = JoinRecords(records);
  // Keeps the whole 4-byte header and two bytes of the body. A record announcing 20 bytes would
  // then be reported with 18 left to read, the length - 2 in the message below.
  cut.resize(offset + 4 + 2);
  const std::string cutPath = (dir_ / "cut.xls").string();
  WriteFile(cutPath, RewriteWorkbook(container, cut));
  TXLSFile file;
  file.CreateWorkbook();
  EXPECT_EQ(FailureOf([&] { file.LoadFromFile(cutPath); }),
            "The file \"" + cutPath + "\" cannot be loaded: End of stream reached with " + std::to_string(length - 2) +
                " bytes left to read: the workbook stream ends inside record " + id + " (" +
                Biff8RecordName(records[at].id) + ") at offset " + std::to_string(offset) + ", which announces " +
                std::to_string(length) + " bytes");
  file.ReleaseWorkbook();

  // Cutting at the second BOF leaves the globals alone. Such a file loads; the failure comes with
  // the first value put, when the selected sheet 1 is looked up as index 0.
  Load(Edited("comments_simple.xls", [](std::vector<TRawRecord>& r) { r.resize(IndexOf(r, RecordId::Bof, 1)); }));
  EXPECT_EQ(FailureOf([&] { file_.PutCellValue(1, 1, TVariant(1.0)); }),
            "List index out of bounds (0): the workbook has no sheet sections, only its globals");
}

TEST_F(WorkbookFailures, NoteWithoutItsObjectHasNoText) {
  Load(Edited("comments_simple.xls", [](std::vector<TRawRecord>& r) {
    auto& body = r[IndexOf(r, RecordId::Note)].body;
    // Bytes 6 and 7 of a NOTE are the id of the object that holds its text. With no match the
    // comment reads as empty, the other comments keep their text, and the save still works.
    body[6] = 0x77, body[7] = 0x77;  // an object id no shape has
  }));
  EXPECT_EQ(file_.CellCommentText(1, 2), u"");
  EXPECT_EQ(file_.CellCommentText(2, 2), u"Yegor Kozlov:\nsecond cell");
  EXPECT_EQ(SaveFailure(), "");
}

TEST_F(WorkbookFailures, SavingOverAnExistingFileIsRefusedUntilItIsDeleted) {
  Load(Real("comments_simple.xls"));
  // A save never replaces a file. The four bytes must survive the refusal, and the same loaded
  // workbook must save normally once the file is gone.
  WriteFile(Output(), {'k', 'e', 'e', 'p'});
  EXPECT_EQ(SaveFailure(), "Can't write to file \"" + Output() + "\". Check it is not in use by another user");
  EXPECT_EQ(ReadFile(Output()), (TBytes{'k', 'e', 'e', 'p'}));
  fs::remove(Output());
  EXPECT_EQ(SaveFailure(), "");
  EXPECT_TRUE(fs::exists(Output()));
}

// Saving must not alter the loaded workbook: two saves in a row, with a changed cell, give the
// same bytes. A save that renumbered or added something in memory would show up as a difference
// here.
TEST_F(WorkbookFailures, EverySaveStartsFromTheSameImage) {
  Load(Real("comments_stress_mac2011_vba.xls"));
  file_.PutCellValue(40, 3, TVariant("Отчёт"));
  ASSERT_EQ(SaveFailure(), "");
  const TBytes first = ReadFile(Output());
  fs::remove(Output());
  ASSERT_EQ(SaveFailure(), "");
  EXPECT_EQ(ReadFile(Output()), first);
}

TEST_F(WorkbookFailures, UncreatableOutputFails) {
  Load(Real("comments_simple.xls"));
  // The folder "missing" does not exist, and a save does not create it.
  const std::string path = (dir_ / "missing" / "out.xls").string();
  EXPECT_EQ(FailureOf([&] { file_.SaveToFile(path); }),
            "Cannot create file \"" + path + "\". No such file or directory");
}

TEST_F(WorkbookFailures, MissingTemplate) {
  file_.CreateWorkbook();
  const std::string path = (dir_ / "none.xls").string();
  EXPECT_EQ(FailureOf([&] { file_.LoadFromFile(path); }),
            "Cannot open file \"" + path + "\". No such file or directory");
}

// The facade counts rows, columns, sheets and names from 1, while the messages give the index
// counted from 0: row 0 is reported as -1 and column 257 as 256. Reading a comment is more lenient
// than putting a value: column 0, or a row without comments, gives an empty text.
TEST_F(WorkbookFailures, FacadeIndexRules) {
  Load(Real("comments_simple.xls"));
  EXPECT_EQ(FailureOf([&] { file_.CellCommentText(0, 2); }), "List index out of bounds (-1)");
  EXPECT_EQ(file_.CellCommentText(1, 0), u"");
  EXPECT_EQ(file_.CellCommentText(1, 1), u"");
  EXPECT_EQ(file_.CellCommentText(1000, 2), u"");
  EXPECT_EQ(file_.CellCommentText(1, 2), u"Yegor Kozlov:\nfirst cell");
  EXPECT_EQ(file_.CellCommentText(3, 2), u"Yegor Kozlov:\nthird cell");
  EXPECT_EQ(FailureOf([&] { file_.PutCellValue(0, 1, TVariant(1.0)); }), "Invalid Row (-1)");
  EXPECT_EQ(FailureOf([&] { file_.PutCellValue(1, 257, TVariant(1.0)); }), "Invalid Column (256)");
  EXPECT_EQ(FailureOf([&] { file_.DefinedNameText(1); }), "List index out of bounds (0)");
  // Selecting a sheet that does not exist does not fail by itself; the next use does. The sheet is
  // looked up before the row, so row 0 now gives the list message and not "Invalid Row (-1)".
  file_.SelectSheet(0);
  EXPECT_EQ(FailureOf([&] { file_.PutCellValue(0, 1, TVariant(1.0)); }), "List index out of bounds (-1)");
  EXPECT_EQ(FailureOf([&] { file_.CellCommentText(1, 1); }), "List index out of bounds (-1)");
  file_.SelectSheet(4);
  EXPECT_EQ(FailureOf([&] { file_.CellCommentText(1, 1); }), "List index out of bounds (3)");
  // Refused puts must not mark the workbook as changed.
  EXPECT_FALSE(file_.Modified());
}

TEST_F(WorkbookFailures, ActiveSheetComesFromWindow1) {
  Load(Real("comments_stress_mac2011_vba.xls"));
  EXPECT_EQ(file_.ActiveSheet(), 5);
}

TEST_F(WorkbookFailures, ValuesOnAChartSheetAreIgnored) {
  Load(Real("chart_scatter_chartsheet.xls"));
  // Sheet 2 of the facade is index 1 of the workbook. On a chart sheet a put is dropped without a
  // failure and leaves the modified flag unset, and a comment reads as empty.
  file_.SelectSheet(2);
  ASSERT_FALSE(file_.Workbook().IsWorksheet(1));
  EXPECT_EQ(FailureOf([&] { file_.PutCellValue(1, 1, TVariant(5.0)); }), "");
  EXPECT_EQ(file_.CellCommentText(1, 1), u"");
  EXPECT_FALSE(file_.Modified());
}

TEST_F(WorkbookFailures, DatesShiftInA1904Workbook) {
  Load(Real("date1904.xls"));
  ASSERT_TRUE(file_.Workbook().Globals().Uses1904Dates());
  // The 1904 date system starts 1462 days after the 1900 one, so the date 1462 is stored as 1462 -
  // 1462 = 0. The plain number 1462 in the next row is not a date and stays as it is.
  file_.PutCellValue(20, 1, TVariant::FromDate(1462.0));
  file_.PutCellValue(21, 1, TVariant(1462.0));
  EXPECT_TRUE(file_.Modified());
  TRTFRunList runs;
  // The cell list counts from 0: the facade's rows 20 and 21 in column 1 are 19 and 20 in column 0
  // here. The cast is unchecked and needs sheet 0 to be a worksheet.
  TCellList& cells = static_cast<TWorkSheet&>(file_.Workbook().Sheet(0)).Cells().CellRows;
  EXPECT_EQ(cells.GetCellValue(19, 0, runs).Value.ToDouble(), 0.0);
  EXPECT_EQ(cells.GetCellValue(20, 0, runs).Value.ToDouble(), 1462.0);
}

TEST_F(WorkbookFailures, MacroSheetsWithoutCodeNamesGetFreeOnes) {
  // The macro workbook's sheet loses its code name; "Sheet1" is also the
  // workbook's code name here, so the sheet gets the next free one.
  const std::string path = Edited("cyrillic_numfmt_vba.xls", [](std::vector<TRawRecord>& records) {
    size_t bofs = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].id == RecordId::Bof) ++bofs;
      if (records[i].id == RecordId::CodeName) {
        // While only one BOF has passed, the record belongs to the globals and is renamed; code
        // names in later sections are erased, with i-- so that the record moving up is not
        // skipped.
        const char16_t* name = bofs == 1 ? u"Sheet1" : nullptr;
        if (!name) {
          records.erase(records.begin() + static_cast<long>(i--));
          continue;
        }
        // A counted string: the length 6 in two bytes, a zero flag byte for 8-bit characters, then
        // the text.
        records[i].body = {6, 0, 0, 'S', 'h', 'e', 'e', 't', '1'};
      }
    }
  });
  Load(path);
  ASSERT_TRUE(file_.Workbook().Globals().HasMacros());
  ASSERT_EQ(file_.Workbook().Sheet(0).CodeName(), nullptr);
  ASSERT_EQ(SaveFailure(), "");
  TXLSFile again;
  again.CreateWorkbook();
  again.LoadFromFile(Output());
  ASSERT_NE(again.Workbook().Sheet(0).CodeName(), nullptr);
  // "Sheet1" is taken by the workbook itself, so the save has to go on to "Sheet2". The sheet had
  // no code name before the save, so the one read back was made by it.
  EXPECT_EQ(ReadCountedString16(*again.Workbook().Sheet(0).CodeName(), 0), u"Sheet2");
  again.ReleaseWorkbook();
}

}  // namespace
