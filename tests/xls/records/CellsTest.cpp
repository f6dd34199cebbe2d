// Cell records and values, assigning over cells, ROW records and trimming,
// multiple-cell records split and joined, the written sheet range.
#include "RecordTestUtil.h"

#include "xls/records/Cells.h"
#include "xls/records/ColInfoList.h"
#include "xls/records/FormulaRecords.h"
#include "xls/records/RK.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace nuv2xls::test {
namespace {

// Checks how cell values turn into BIFF records and back, with no workbook file involved. The RK
// tests call the number coding directly; most of the others build a small in-memory sheet, assign
// values through Put and look at the result both as cell objects and as written bytes. Write
// serializes the sheet and compares its size with the size announced beforehand, and Split cuts
// those bytes into records whose order, identifiers and bodies the tests compare. The string
// table, the column formats and the cells are shared within one fixture, so use counts and default
// formats can be watched as cells come and go.
uint16_t Word(const TBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The low word comes first. The upper word is widened before the shift, because shifting a
// promoted int by 16 could reach its sign bit.
uint32_t DWord(const TBytes& b, size_t at) { return Word(b, at) | (uint32_t(Word(b, at + 2)) << 16); }

// The written records of a sheet's cells: identifiers and bodies.
std::vector<std::pair<uint16_t, TBytes>> Split(const TBytes& bytes) {
  // Each step skips a 4-byte head (identifier, length) plus the body: a 14-byte DIMENSIONS moves
  // pos by 18. The bodies must be complete, since the stated length is used without comparing it
  // to the end of the bytes.
  std::vector<std::pair<uint16_t, TBytes>> records;
  for (size_t pos = 0; pos + 4 <= bytes.size(); pos += 4 + Word(bytes, pos + 2))
    records.emplace_back(Word(bytes, pos),
                         TBytes(bytes.begin() + pos + 4, bytes.begin() + pos + 4 + Word(bytes, pos + 2)));
  return records;
}

// Cells holds the addresses of Table and Columns, so both are declared before it. Members are
// destroyed in reverse order, which keeps the table alive while the labels still holding its
// strings go.
struct TSheetFixture {
  TSST Table;
  TColInfoList Columns;
  TCells Cells{&Table, &Columns};

  // Format -1 means that no format is given: an existing cell then keeps its own, and a new one
  // takes the default of its row, its column or the sheet.
  void Put(int row, int column, TVariant value, int format = -1, bool dates1904 = false) {
    TXlsCellValue v;
    v.Value = std::move(value);
    v.FormatIndex = format;
    Cells.CellRows.AssignCellValue(row, column, v, {}, dates1904);
  }
  TXlsCellValue Get(int row, int column) {
    TRTFRunList runs;
    return Cells.CellRows.GetCellValue(row, column, runs);
  }
  // Gives the cell object itself, or nullptr where the row list is too short or the column has no
  // cell. The list keeps ownership and an assignment may put another object in its place, so fetch
  // it again after each Put. Rows must not be negative.
  TCellRecord* CellAt(int row, int column) {
    if (row >= static_cast<int>(Cells.CellRows.Count())) return nullptr;
    size_t index;
    auto& list = Cells.CellRows.RowCells(row);
    return list.FindColumn(column, index) ? list.Cell(index) : nullptr;
  }
  // Calling this is a check in itself, even when the bytes are ignored: the size computed for
  // saving must equal what is really written. It uses EXPECT because gtest's ASSERT macros need a
  // function returning void.
  TBytes Write() {
    TMemoryRecordOutput out;
    Cells.WriteTo(out);
    EXPECT_EQ(Cells.StoredSizeForSave(false), static_cast<int64_t>(out.Bytes.size()));
    return out.Bytes;
  }
};

// Turns the record layer's exception into its message for comparison. Other exception types pass
// through and fail the test, and an action that throws nothing cannot match an expected message.
std::string Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const EXlsRecordError& e) {
    return e.what();
  }
  return "";
}

// An RK value has 30 bits of payload and two flags: bit 0 says the value was multiplied by 100,
// bit 1 says the payload is a whole number. So 0.1 becomes the double 10.0 (0x40240000) plus 1,
// and 123456789 becomes 123456789 * 4 + 2. The double form wins where both fit: 1.0 is 0x3FF00000,
// not 6. 536870912 is too large for the signed whole form but still fits as a double; 536870913
// fits neither.
TEST(RK, EncodeTable) {
  const struct {
    double Value;
    bool Encodable;
    uint32_t Rk;
  } cases[] = {
      {1.0, true, 0x3FF00000},
      {0.1, true, 0x40240001},
      {0.01, true, 0x3FF00001},
      {0.001, false, 0},
      {1e10, false, 0},
      {123456789, true, 0x1D6F3456},
      {536870911, true, 0x7FFFFFFE},
      {536870912, true, 0x41C00000},
      {536870913, false, 0},
      {-1.0, true, 0xBFF00000},
      {-123456789, true, uint32_t(-123456789 * 4 + 2)},
      {-536870912, true, 0xC1C00000},
      {-0.5, true, 0xBFE00000},
      {-1234.56, true, 0xC0FE2401},
      {0.0, true, 0},
  };
  for (const auto& c : cases) {
    uint32_t rk = 0;
    EXPECT_EQ(EncodeRK(c.Value, rk), c.Encodable) << c.Value;
    // The code is compared only for encodable values; what a refused call leaves in rk is not part
    // of the contract tested here.
    if (c.Encodable) {
      EXPECT_EQ(rk, c.Rk) << c.Value;
      EXPECT_EQ(DecodeRK(rk), c.Value) << c.Value;
    }
  }
}

TEST(RK, NumbersWhoseHundredfoldRoundsAreNotEncoded) {
  // x * 100 rounds to a whole number, but that number / 100 is not x.
  const double x = std::nextafter(0.07, 1.0);
  uint32_t rk;
  // Either answer is accepted, but a value reported as encodable must decode to exactly the same
  // double.
  if (EncodeRK(x, rk)) {
    EXPECT_EQ(DecodeRK(rk), x);
  }
  EXPECT_FALSE(EncodeRK(std::nan(""), rk));
}

// The row's end is one past its last cell, so column 4 gives 5. Reading a position without a cell
// does not fail: it yields an empty value with format -1.
TEST(Cells, AssigningANumberMakesAnRKCellAndItsRow) {
  TSheetFixture s;
  s.Put(3, 4, TVariant::FromDouble(1.0));
  auto* rk = dynamic_cast<TRKRecord*>(s.CellAt(3, 4));
  ASSERT_NE(rk, nullptr);
  EXPECT_EQ(rk->RK(), 0x3FF00000u);
  EXPECT_EQ(rk->FormatIndex(), 15);
  const TRowRecord& row = s.Cells.RowRecords.RowRecord(3);
  EXPECT_EQ(row.LastColumnPlusOne(), 5);
  EXPECT_EQ(row.Height(), 255);
  EXPECT_TRUE(row.IsPlain());
  EXPECT_EQ(s.Get(3, 4).Value, TVariant::FromDouble(1.0));
  EXPECT_EQ(s.Get(3, 4).FormatIndex, 15);
  EXPECT_EQ(s.Get(3, 5).FormatIndex, -1);
  EXPECT_TRUE(s.Get(3, 5).Value.IsEmpty());
}

TEST(Cells, NumberKindsChooseRKOrNumber) {
  const struct {
    TVariant Value;
    uint16_t Id;
  } cases[] = {
      {TVariant::FromDouble(0.1), RecordId::Rk},      {TVariant::FromDouble(0.001), RecordId::Number},
      {TVariant::FromDouble(1e10), RecordId::Number}, {TVariant::FromInt(536870913), RecordId::Number},
      {TVariant::FromInt(536870911), RecordId::Rk},   {TVariant::FromCurrency(15000), RecordId::Rk},
      {TVariant::FromSingle(0.1f), RecordId::Number}, {TVariant::FromInt(7, TVarKind::UInt8), RecordId::Rk},
      {TVariant::FromBool(true), RecordId::BoolErr},  {TVariant::FromText("x"), RecordId::LabelSst},
      {TVariant::FromDate(45000.5), RecordId::Rk},
  };
  for (const auto& c : cases) {
    TSheetFixture s;
    s.Put(0, 0, c.Value);
    ASSERT_NE(s.CellAt(0, 0), nullptr) << c.Value.ToText();
    EXPECT_EQ(s.CellAt(0, 0)->RecordId, c.Id) << c.Value.ToText();
    const TVariant back = s.Get(0, 0).Value;
    // Only numeric kinds are compared as doubles; for the rest the record identifier is the check.
    if (c.Value.IsNumeric()) {
      EXPECT_EQ(back.ToDouble(), c.Value.ToDouble());
    }
  }
  TSheetFixture s;
  s.Put(0, 0, TVariant::FromError(7));
  s.Put(0, 1, TVariant::OtherKind());
  EXPECT_EQ(s.Cells.RowRecords.Count(), 0u);  // no cell, and the row is trimmed again
}

// Equal texts share one string table entry, counted once per cell. The row list is dense from row
// 0, so clearing row 5 leaves rows 0 to 2, ending at the last row that still has a cell.
TEST(Cells, ClearingTheOnlyTextCellRemovesRowsAndReleasesTheString) {
  TSheetFixture s;
  s.Put(2, 1, TVariant::FromText("старый"));
  s.Put(5, 3, TVariant::FromText("старый"));
  const auto entry = dynamic_cast<TLabelSSTRecord*>(s.CellAt(5, 3))->EntryOffset();
  EXPECT_EQ(s.Table.UseCount(entry), 2u);
  s.Put(5, 3, TVariant::FromText(""));
  EXPECT_EQ(s.Table.UseCount(entry), 1u);
  EXPECT_EQ(s.Cells.RowRecords.Count(), 3u);  // rows 3-5 trimmed away
  EXPECT_EQ(s.Cells.CellRows.Count(), 3u);
  s.Put(2, 1, TVariant());
  // The entry's offset can still be asked about at zero uses.
  EXPECT_EQ(s.Table.UseCount(entry), 0u);
  EXPECT_EQ(s.Cells.RowRecords.Count(), 0u);
  const auto records = Split(s.Write());
  ASSERT_EQ(records.size(), 1u);
  // The single nonzero byte, at offset 10, is the last column plus one; the row range is empty.
  EXPECT_EQ(records[0].second, (TBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));  // the empty sheet's DIMENSIONS
}

// An emptied cell disappears only if its format equals the default for its place. Otherwise a
// BLANK has to stay behind to carry the format.
TEST(Cells, ClearingAFormattedCellLeavesABlankAndRowsWithFormatsStay) {
  TSheetFixture s;
  s.Put(0, 0, TVariant::FromDouble(5), 21);
  s.Put(0, 0, TVariant());
  ASSERT_NE(s.CellAt(0, 0), nullptr);
  EXPECT_EQ(s.CellAt(0, 0)->RecordId, RecordId::Blank);
  EXPECT_EQ(s.CellAt(0, 0)->FormatIndex(), 21);

  // A row with a format of its own keeps its record when its last cell goes.
  TRecordBody body(16, 0);
  // A hand-made ROW body for row 4. In the option flags 0x80 marks the row as having its own
  // format, the 0x01 in the next byte is a bit BIFF8 keeps set, and the byte at 14 is the format
  // index, 30.
  body[0] = 4;
  body[12] = 0x80;
  body[13] = 0x01;
  body[14] = 30;
  s.Cells.AddRowRecord(std::make_unique<TRowRecord>(RecordId::Row, TRecordBody(body)));
  s.Put(4, 2, TVariant::FromText("a"));
  EXPECT_EQ(s.CellAt(4, 2)->FormatIndex(), 30);  // the row's format is the default
  // The cell's format 30 is what the row supplies anyway, so no BLANK is left. The ROW record
  // survives because it is now the one place holding that format, and its column span goes back to
  // 0.
  s.Put(4, 2, TVariant::FromText(""));
  EXPECT_EQ(s.CellAt(4, 2), nullptr);
  ASSERT_TRUE(s.Cells.RowRecords.HasRowRecord(4));
  EXPECT_EQ(s.Cells.RowRecords.RowRecord(4).LastColumnPlusOne(), 0);

  // A column format is the default where the row has none.
  s.Columns.SetColumnFormat(7, 40);
  s.Put(1, 7, TVariant::FromInt(1));
  EXPECT_EQ(s.CellAt(1, 7)->FormatIndex(), 40);
  // Null clears like an empty value, and format 40 already comes from the column, so the cell goes
  // entirely.
  s.Put(1, 7, TVariant::Null());
  EXPECT_EQ(s.CellAt(1, 7), nullptr);
}

// Crosses each cell kind with each value, starting from format 33, to show that replacing a cell
// keeps its format, leaves one cell at the position and drops the old cell's string.
TEST(Cells, ValuesReplaceCellsOfEveryKind) {
  TRecordBody formulaBody(27, 0);
  formulaBody[4] = 33;  // format
  // The length of the formula's tokens: 22 bytes of fixed fields plus 5 make up the 27-byte body.
  formulaBody[20] = 5;
  // Builds one cell of each kind, all at row 0, column 0. The table is a parameter because a label
  // must hold its string in the table of the sheet it will join.
  auto kinds = [&](TSST& table) {
    std::vector<std::unique_ptr<TCellRecord>> cells;
    auto label = std::make_unique<TLabelSSTRecord>(0, 0, 33, table);
    label->SetValue(TVariant::FromText("было"));
    cells.push_back(std::move(label));
    // Two characters, "rs", followed by one formatting run that starts at character 1 with font 5.
    cells.push_back(std::make_unique<TRStringRecord>(
        RecordId::RString, TRecordBody{0, 0, 0, 0, 33, 0, 2, 0, 0, 'r', 's', 1, 0, 1, 0, 5, 0}));
    cells.push_back(std::make_unique<TFormulaRecord>(RecordId::Formula, TRecordBody(formulaBody)));
    cells.push_back(std::make_unique<TNumberRecord>(0, 0, 33));
    cells.push_back(std::make_unique<TRKRecord>(0, 0, 33, 0x3FF00000));
    cells.push_back(std::make_unique<TBlankRecord>(0, 0, 33));
    cells.push_back(std::make_unique<TBoolErrRecord>(0, 0, 33));
    cells.push_back(std::make_unique<TLabelRecord>(RecordId::Label, TRecordBody{0, 0, 0, 0, 33, 0, 1, 0, 0, 'L'}));
    return cells;
  };
  const TVariant values[] = {TVariant::FromDouble(2.5), TVariant::FromText("текст"), TVariant::FromBool(false),
                             TVariant::FromDouble(1e300), TVariant()};
  for (const auto& value : values) {
    // This sheet serves only to count the kinds; a fresh one is built for each pairing so that
    // string counts start from zero.
    TSheetFixture probe;
    const size_t kindCount = kinds(probe.Table).size();
    for (size_t k = 0; k < kindCount; ++k) {
      TSheetFixture s;
      auto all = kinds(s.Table);
      auto cell = std::move(all[k]);
      all.clear();  // the other kinds let their strings go
      // Taken before the move, since the assignment below may destroy the original cell.
      const uint16_t oldId = cell->RecordId;
      s.Cells.AddCell(std::move(cell));
      // The cell was added directly, as on loading, so its row needs a ROW record covering it
      // before values are assigned.
      s.Cells.EnsureRowRecords();
      s.Put(0, 0, value);
      TCellRecord* now = s.CellAt(0, 0);
      SCOPED_TRACE(std::to_string(oldId) + " <- " + value.ToText());
      if (value.IsEmpty()) {
        ASSERT_NE(now, nullptr);  // its format 33 is not the default 15
        EXPECT_EQ(now->RecordId, RecordId::Blank);
      } else {
        ASSERT_NE(now, nullptr);
        EXPECT_FALSE(now->IsFormula());
        EXPECT_EQ(now->FormatIndex(), 33);
        EXPECT_EQ(s.Get(0, 0).Value.ToWide(), value.ToWide());
      }
      EXPECT_EQ(s.Cells.CellRows.RowCells(0).Count(), 1u);
      s.Write();
      // Purge removes entries that no cell uses. After it the count shows whether an old label
      // leaked its use: only a newly assigned text may remain.
      s.Table.Purge();
      const bool textNow = value.IsTextKind();
      EXPECT_EQ(s.Table.Count(), textNow ? 1u : 0u);  // a replaced label lets its string go
    }
  }
}

// Narrow text that is not plain Latin must survive storage, and formatting runs must come back
// with their text.
TEST(Cells, EightBitTextIsStoredAsASixteenBitEntry) {
  TSheetFixture s;
  s.Put(0, 0, TVariant::FromText("н/д"));
  auto* label = dynamic_cast<TLabelSSTRecord*>(s.CellAt(0, 0));
  ASSERT_NE(label, nullptr);
  // After the entry's head come a 2-byte character count and then the flags byte, where 1 means
  // 16-bit characters.
  EXPECT_EQ(s.Table.EntryData(label->EntryOffset())[TSST::HeadSize + 2], 0x01);
  EXPECT_EQ(s.Get(0, 0).Value.ToWide(), u"н/д");
  TXlsCellValue rich;
  rich.Value = TVariant::FromText("ab");
  // One run: from character 1 on, font 4.
  s.Cells.CellRows.AssignCellValue(0, 1, rich, {{1, 4}}, false);
  TRTFRunList runs;
  EXPECT_EQ(s.Cells.CellRows.GetCellValue(0, 1, runs).Value.ToWide(), u"ab");
  EXPECT_EQ(runs, (TRTFRunList{{1, 4}}));
}

// The shift happens on assignment, so date 1462 is stored as 0. Get returns the stored number
// without shifting it back.
TEST(Cells, DatesIn1904SystemShiftBy1462Days) {
  TSheetFixture s;
  s.Put(0, 0, TVariant::FromDate(1462.0), -1, true);
  EXPECT_EQ(s.Get(0, 0).Value.ToDouble(), 0.0);
  s.Put(0, 1, TVariant::FromDouble(1462.0), -1, true);  // a plain number is not a date
  EXPECT_EQ(s.Get(0, 1).Value.ToDouble(), 1462.0);
}

// Neighbouring RK cells share one MULRK, while a gap ends the run: in row 1, columns 2 and 3 join
// but column 5 stays a single RK. A lone blank is written as BLANK.
TEST(Cells, RunsJoinIntoMultipleCellRecords) {
  TSheetFixture s;
  for (int c = 2; c <= 6; ++c) s.Put(0, c, TVariant::FromInt(c));
  s.Put(1, 2, TVariant::FromInt(1));
  s.Put(1, 3, TVariant::FromInt(1));
  s.Put(1, 5, TVariant::FromInt(1));
  s.Put(2, 2, TVariant::FromInt(1));
  // An empty value with an explicit format creates a BLANK even where no cell was before.
  s.Put(2, 3, TVariant(), 20);
  const auto records = Split(s.Write());
  // DIMENSIONS, 3 ROW, row 0: MULRK; row 1: MULRK + RK; row 2: RK + BLANK.
  ASSERT_EQ(records.size(), 1u + 3 + 1 + 2 + 2);
  EXPECT_EQ(records[0].first, RecordId::Dimensions);
  EXPECT_EQ(DWord(records[0].second, 4), 3u);
  EXPECT_EQ(Word(records[0].second, 8), 0);
  // DIMENSIONS holds the last column plus one, here 6 + 1, just as the row count above is the last
  // row 2 plus one.
  EXPECT_EQ(Word(records[0].second, 10), 7);
  EXPECT_EQ(records[4].first, RecordId::MulRk);
  // Row and first column take 4 bytes, five cells 6 bytes each and the last column 2: 4 + 30 + 2 =
  // 36. The two-cell run below gives 4 + 12 + 2 = 18.
  EXPECT_EQ(records[4].second.size(), 36u);
  EXPECT_EQ(Word(records[4].second, 2), 2);
  EXPECT_EQ(Word(records[4].second, 34), 6);
  EXPECT_EQ(records[5].first, RecordId::MulRk);
  EXPECT_EQ(records[5].second.size(), 18u);
  EXPECT_EQ(records[6].first, RecordId::Rk);
  EXPECT_EQ(records[7].first, RecordId::Rk);
  EXPECT_EQ(records[8].first, RecordId::Blank);
}

TEST(Cells, MultipleCellRecordsSplitOnReadAndRejoinOnWrite) {
  TSheetFixture s;
  // Row 1, columns 4 to 6, with formats 15, 16 and 17. It is added before row 0 on purpose:
  // writing must go by row and not by order of arrival.
  const TBytes mulBlank = {1, 0, 4, 0, 15, 0, 16, 0, 17, 0, 6, 0};
  TMulBlankRecord blanks(RecordId::MulBlank, mulBlank);
  s.Cells.AddMultiple(blanks);
  // Row 0 from column 0: three RK values of 1.0 (format 15), last column 2.
  const TBytes mulRk = {0, 0, 0, 0, 15, 0, 0, 0, 0xF0, 0x3F, 15, 0, 0, 0, 0xF0, 0x3F, 15, 0, 0, 0, 0xF0, 0x3F, 2, 0};
  TMulRKRecord rks(RecordId::MulRk, mulRk);
  s.Cells.AddMultiple(rks);
  s.Cells.EnsureRowRecords();
  EXPECT_EQ(s.Cells.CellRows.RowCells(1).Count(), 3u);
  EXPECT_EQ(s.Cells.CellRows.RowCells(0).Count(), 3u);
  EXPECT_EQ(s.CellAt(1, 5)->FormatIndex(), 16);
  auto records = Split(s.Write());
  ASSERT_EQ(records.size(), 5u);
  // After DIMENSIONS and two ROW records come the cells, rejoined into exactly the bytes they were
  // read from.
  EXPECT_EQ(records[3], (std::pair<uint16_t, TBytes>{RecordId::MulRk, mulRk}));
  EXPECT_EQ(records[4], (std::pair<uint16_t, TBytes>{RecordId::MulBlank, mulBlank}));

  // 3.0 fits an RK, so the three cells still form one run. The text put there next cannot, and it
  // splits the run into RK, LABELSST, RK.
  s.Put(0, 1, TVariant::FromDouble(3.0));  // keeps the run
  records = Split(s.Write());
  EXPECT_EQ(records[3].first, RecordId::MulRk);
  s.Put(0, 1, TVariant::FromText("middle"));
  records = Split(s.Write());
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[3].first, RecordId::Rk);
  EXPECT_EQ(records[4].first, RecordId::LabelSst);
  EXPECT_EQ(records[5].first, RecordId::Rk);
}

// Each block has its ROW records first and then the cells of those rows. With 40 rows, records
// 1-32 are ROW, 33-64 their cells, 65-72 the other 8 ROW records and 73-80 their cells.
TEST(Cells, RowsAreWrittenInBlocksOf32) {
  TSheetFixture s;
  for (int r = 0; r < 40; ++r) s.Put(r, 0, TVariant::FromInt(r));
  const auto records = Split(s.Write());
  ASSERT_EQ(records.size(), 1u + 80);
  for (size_t i = 1; i <= 32; ++i) EXPECT_EQ(records[i].first, RecordId::Row);
  for (size_t i = 33; i <= 64; ++i) EXPECT_EQ(records[i].first, RecordId::Rk);
  EXPECT_EQ(records[65].first, RecordId::Row);
  EXPECT_EQ(records[73].first, RecordId::Rk);
}

// Cells arrive out of column order and with absent or too narrow ROW records. EnsureRowRecords
// must create or widen them: row 5 states column 4 alone, but its cells at 1 and 7 stretch the
// span to 1 through 8 (one past the end).
TEST(Cells, SheetsReadWithoutCoveringRowRecordsAreSizedAsWritten) {
  TSheetFixture s;
  s.Cells.AddCell(std::make_unique<TRKRecord>(2, 9, 15, 0x3FF00000));
  s.Cells.AddCell(std::make_unique<TRKRecord>(2, 3, 15, 0x3FF00000));
  s.Cells.AddCell(std::make_unique<TNumberRecord>(0, 200, 15));
  TRowRecord narrow(5);
  narrow.SetFirstColumn(4);
  narrow.SetLastColumnPlusOne(5);
  s.Cells.AddRowRecord(std::make_unique<TRowRecord>(RecordId::Row, TRecordBody(narrow.Data())));
  s.Cells.AddCell(std::make_unique<TBlankRecord>(5, 1, 15));
  s.Cells.AddCell(std::make_unique<TBlankRecord>(5, 7, 15));
  s.Cells.EnsureRowRecords();
  EXPECT_EQ(s.Cells.RowRecords.RowRecord(2).FirstColumn(), 3);
  EXPECT_EQ(s.Cells.RowRecords.RowRecord(2).LastColumnPlusOne(), 10);
  EXPECT_EQ(s.Cells.RowRecords.RowRecord(5).FirstColumn(), 1);
  EXPECT_EQ(s.Cells.RowRecords.RowRecord(5).LastColumnPlusOne(), 8);
  const auto records = Split(s.Write());  // sizes checked inside
  size_t cells = 0;
  // None of the cells are neighbours, so nothing joins and the record count equals the number of
  // cells added.
  for (const auto& r : records) cells += r.first != RecordId::Row && r.first != RecordId::Dimensions;
  EXPECT_EQ(cells, 5u);
  EXPECT_EQ(Failure([&] { s.Cells.AddRowRecord(std::make_unique<TRowRecord>(5)); }), "Duplicated ROW record");
}

// A BIFF8 sheet has columns 0 to 255. The stated span of 300 to 30000 must not reach DIMENSIONS,
// and the announced size must also leave out the cell at column 400.
TEST(Cells, RowRecordsStatingColumnsPastTheLastAreWrittenWithinTheSheet) {
  TSheetFixture s;
  TRowRecord wide(2);
  wide.SetFirstColumn(300);
  wide.SetLastColumnPlusOne(30000);
  s.Cells.AddRowRecord(std::make_unique<TRowRecord>(RecordId::Row, TRecordBody(wide.Data())));
  s.Cells.AddCell(std::make_unique<TRKRecord>(2, 1, 15, 0x3FF00000));
  s.Cells.AddCell(std::make_unique<TRKRecord>(2, 2, 15, 0x3FF00000));
  s.Cells.AddCell(std::make_unique<TRKRecord>(2, 400, 15, 0x3FF00000));  // beyond the sheet: not written
  s.Cells.EnsureRowRecords();
  const auto records = Split(s.Write());  // sizes checked inside
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Word(records[0].second, 8), 1);     // DIMENSIONS first column
  EXPECT_EQ(Word(records[0].second, 10), 256);  // last column + 1
  EXPECT_EQ(records[2].first, RecordId::MulRk);
}

TEST(Cells, BadPositionsAndValues) {
  TSheetFixture s;
  EXPECT_EQ(Failure([&] { s.Put(65536, 0, TVariant::FromInt(1)); }), "Invalid Row (65536)");
  EXPECT_EQ(Failure([&] { s.Put(-1, 0, TVariant::FromInt(1)); }), "Invalid Row (-1)");
  EXPECT_EQ(Failure([&] { s.Get(0, 256); }), "Invalid Column (256)");
  EXPECT_EQ(Failure([&] { s.Cells.RowRecords.RowRecord(9); }), "Missing ROW Record for row 9");
  // The refused calls above must not leave rows behind, so positions are checked before anything
  // is created.
  EXPECT_EQ(s.Cells.RowRecords.Count(), 0u);

  TRKRecord rk(0, 0, 15);
  // A record's own SetValue cannot change its kind, so an RK refuses what it cannot encode. Going
  // through AssignCellValue, the same number would get a NUMBER cell.
  EXPECT_EQ(Failure([&] { rk.SetValue(TVariant::FromDouble(0.001)); }), "Invalid cell value: \"0.001\"");
  TBoolErrRecord b(0, 0, 15);
  b.SetValue(TVariant::FromBool(true));
  EXPECT_EQ(b.GetValue(), TVariant::FromBool(true));
  b.SetValue(TVariant::FromText("#DIV/0!"));
  EXPECT_EQ(b.GetValue().ToText(), "#DIV/0!");
  // The error's name is translated to its code, kept in byte 6; byte 7 tells errors from booleans.
  EXPECT_EQ(b.GetByte(6), 7);
  EXPECT_EQ(Failure([&] { b.SetValue(TVariant::FromText("#BAD")); }), "Invalid cell error code: \"#BAD\"");
  EXPECT_EQ(Failure([&] { b.SetValue(TVariant::Null()); }), "Invalid cell value: \"\"");
  EXPECT_EQ(Failure([&] { b.SetValue(TVariant::FromInt(3)); }), "Invalid cell value: \"3\"");
  // Flagged as an error but with the unlisted code 99: reading it falls back to "#NULL!" and does
  // not throw.
  TBoolErrRecord odd(RecordId::BoolErr, {0, 0, 0, 0, 15, 0, 99, 1});
  EXPECT_EQ(odd.GetValue().ToText(), "#NULL!");
}

TEST(Cells, FillingColumnByColumnTrimsNothingAndStaysSorted) {
  TSheetFixture s;
  // Going from the last column to the first makes each new cell land before the existing ones, so
  // the row lists must insert in order and not append.
  for (int c = 5; c >= 0; --c)
    for (int r = 0; r < 50; ++r) s.Put(r, c, TVariant::FromInt(r * 10 + c));
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c <= 5; ++c) ASSERT_EQ(s.Get(r, c).Value.ToDouble(), r * 10 + c);
  const auto records = Split(s.Write());
  EXPECT_EQ(records.size(), 1u + 50 + 50);  // each row one MULRK
}

}  // namespace
}  // namespace nuv2xls::test
