// A worksheet taken apart keeps the row blocks of its cell records that no set
// cell touches as read: they come out byte for byte as read (but for DBCELL
// and the LABELSST string indices), xlrd sees exactly the set cells changed,
// and a block the cell model has to see is taken apart at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "WorkbookTestUtil.h"
#include "platform/Encoding.h"
#include "xls/Workbook.h"
#include "xls/Worksheet.h"
#include "xls/XLSFile.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

bool IsCell(uint16_t id) {
  switch (id) {
    case 0x0201:
    case 0x0203:
    case 0x0204:
    case 0x00FD:
    case 0x00D6:
    case 0x0205:
    case 0x027E:
    case 0x0006:
    case 0x0406:
    case 0x00BD:
    case 0x00BE: return true;
    default: return false;
  }
}

// Calls visit(offset, id, length) for each record of section n (0: the globals) of a workbook stream.
void ForEachRecord(const TBytes& stream, int n, const std::function<void(size_t, uint16_t, size_t)>& visit) {
  int section = -1, depth = 0;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint16_t id = Word(stream, at);
    const size_t length = Word(stream, at + 2);
    if (id == 0x0809 && depth++ == 0) ++section;
    if (section == n) visit(at, id, length);
    if (id == 0x000A && --depth == 0 && section == n) return;
    at += 4 + length;
  }
}

TBytes SectionBytes(const TBytes& stream, int n) {
  size_t begin = stream.size(), end = 0;
  ForEachRecord(stream, n, [&](size_t at, uint16_t, size_t length) {
    begin = std::min(begin, at);
    end = at + 4 + length;
  });
  return end > begin ? TBytes(stream.begin() + static_cast<long>(begin), stream.begin() + static_cast<long>(end))
                     : TBytes();
}

// The LABELSST string indices as 0: they follow the string table as saved.
void ZeroLabelIndices(TBytes& bytes) {
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4 + Word(bytes, at + 2))
    if (Word(bytes, at) == 0x00FD && Word(bytes, at + 2) >= 10)
      std::fill_n(bytes.begin() + static_cast<long>(at) + 10, 4, 0);
}

struct TBlock {
  TBytes Bytes;  // without its DBCELL
  int FirstRow = 1 << 20, LastRow = -1;
  bool Holds(int row) const { return row >= FirstRow && row <= LastRow; }
};

// The row blocks of a section as a producer wrote them: ROW records, then
// their cells, up to a DBCELL or the next ROW record.
std::vector<TBlock> RowBlocksOf(const TBytes& stream, int n) {
  std::vector<TBlock> blocks;
  bool open = false, inCells = false;
  ForEachRecord(stream, n, [&](size_t at, uint16_t id, size_t length) {
    const bool row = id == 0x0208;
    if (row && (!open || inCells)) {
      blocks.emplace_back();
      open = true;
      inCells = false;
    }
    if (!open) return;
    if (!row && !IsCell(id) && id != 0x0207) {
      open = false;  // a DBCELL, or the end of the cells
      return;
    }
    TBlock& block = blocks.back();
    block.Bytes.insert(block.Bytes.end(), stream.begin() + static_cast<long>(at),
                       stream.begin() + static_cast<long>(at + 4 + length));
    if (row || IsCell(id)) {
      block.FirstRow = std::min<int>(block.FirstRow, Word(stream, at + 4));
      block.LastRow = std::max<int>(block.LastRow, Word(stream, at + 4));
    }
    inCells = inCells || !row;
  });
  return blocks;
}

// The blocks holding none of the rows (0-based) come out in the same order, each byte for byte.
void ExpectUntouchedBlocksAsRead(const TBytes& before, const TBytes& after, int section, const std::vector<int>& rows) {
  TBytes written = SectionBytes(after, section);
  ZeroLabelIndices(written);
  size_t from = 0, checked = 0;
  for (TBlock& block : RowBlocksOf(before, section)) {
    if (std::any_of(rows.begin(), rows.end(), [&](int row) { return block.Holds(row); })) continue;
    ZeroLabelIndices(block.Bytes);
    const auto at =
        std::search(written.begin() + static_cast<long>(from), written.end(), block.Bytes.begin(), block.Bytes.end());
    ASSERT_NE(at, written.end()) << "the block of rows " << block.FirstRow << "-" << block.LastRow;
    from = static_cast<size_t>(at - written.begin()) + block.Bytes.size();
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

size_t Untouched(const std::vector<TBlock>& blocks, const std::vector<int>& rows) {
  return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [&](const TBlock& block) {
    return std::none_of(rows.begin(), rows.end(), [&](int row) { return block.Holds(row); });
  }));
}

TBytes FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The section (1-based sheet number) of the worksheet with the most ROW records.
int LargestSheet(const TBytes& stream) {
  int best = 1;
  size_t most = 0;
  for (int n = 1; !SectionBytes(stream, n).empty(); ++n) {
    size_t rows = 0;
    ForEachRecord(stream, n, [&](size_t, uint16_t id, size_t) { rows += id == 0x0208; });
    if (rows > most) most = rows, best = n;
  }
  return best;
}

struct TPut {
  int Row, Column;  // 1-based, as the facade takes them
  std::string Text;
};

// Loads in, sets the cells on sheet, saves out and a second time out2.
void PutAndSave(const fs::path& in, int sheet, const std::vector<TPut>& puts, const fs::path& out, const fs::path& out2,
                size_t& keptBlocks) {
  TXLSFile file;
  file.CreateWorkbook();
  file.LoadFromFile(in.string());
  file.SelectSheet(sheet);
  for (const TPut& put : puts) file.PutCellValue(put.Row, put.Column, TVariant(put.Text));
  keptBlocks = static_cast<const TWorkSheet&>(file.Workbook().Sheet(static_cast<size_t>(sheet - 1))).KeptRowBlocks();
  file.SaveToFile(out.string());
  file.SaveToFile(out2.string());
  file.ReleaseWorkbook();
}

void ExpectOnlyTheSetCellsChanged(const fs::path& in, const fs::path& out, int sheet, const std::vector<TPut>& puts) {
  std::vector<std::string> args = {"compare", in.string(), out.string()};
  for (const TPut& put : puts)
    args.push_back(std::to_string(sheet) + "," + std::to_string(put.Row) + "," + std::to_string(put.Column) + "=" +
                   put.Text);
  std::string output;
  EXPECT_EQ(RunChangesScript(args, output), 0) << output;
}

std::vector<int> ZeroBasedRows(const std::vector<TPut>& puts) {
  std::vector<int> rows;
  for (const TPut& put : puts) rows.push_back(put.Row - 1);
  return rows;
}

struct TLargeCase {
  const char* File;
  std::vector<TPut> Puts;
};

void PrintTo(const TLargeCase& large, std::ostream* os) { *os << large.File; }

class LargeSheets : public ::testing::TestWithParam<TLargeCase> {};

}  // namespace

// Only the blocks holding a set row are taken apart; the rest come out as read,
// in row order among the rows set, and a second save gives the same bytes.
TEST_P(LargeSheets, KeepTheBlocksNoSetCellTouches) {
  const fs::path dir = FreshFolder("row-blocks-large");
  const fs::path in = fs::path(NUV2XLS_FIXTURES_DIR) / GetParam().File, out = dir / "out.xls", out2 = dir / "out2.xls";
  const TBytes before = WorkbookStream(in);
  const int sheet = LargestSheet(before);
  const std::vector<TPut>& puts = GetParam().Puts;
  const std::vector<TBlock> blocks = RowBlocksOf(before, sheet);
  ASSERT_GT(blocks.size(), 20u);
  size_t kept = 0;
  PutAndSave(in, sheet, puts, out, out2, kept);
  EXPECT_EQ(kept, Untouched(blocks, ZeroBasedRows(puts)));
  EXPECT_LT(kept, blocks.size());
  ExpectUntouchedBlocksAsRead(before, WorkbookStream(out), sheet, ZeroBasedRows(puts));
  ExpectOnlyTheSetCellsChanged(in, out, sheet, puts);
  EXPECT_TRUE(FileBytes(out) == FileBytes(out2));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LargeSheets,
    ::testing::Values(
        TLargeCase{
            "templates/Большой_d1.xls",
            {{3, 1, "Проба"}, {1500, 7, "Середина"}, {1501, 8, "Рядом"}, {2502, 2, "После"}, {9000, 1, "Далеко"}}},
        TLargeCase{"real/large_mulblank_65k_vba.xls", {{100, 3, "Текст"}, {30000, 1, "Ещё"}}}),
    [](const auto& info) { return std::to_string(info.index); });

namespace {

// Sheet 2 of a small fixture, filled through the engine: rows 0-31 and 64-95
// (0-based), numbers and texts in columns 0-4, so that rows 32-63 lie between
// two of its blocks; returned as the file written.
fs::path GappedWorkbook(const fs::path& dir) {
  const fs::path file = dir / "gapped.xls";
  TXLSFile engine;
  engine.CreateWorkbook();
  engine.LoadFromFile((fs::path(NUV2XLS_FIXTURES_DIR) / "real" / "comments_simple.xls").string());
  engine.SelectSheet(2);
  for (int row = 1; row <= 96; ++row) {
    if (row == 33) row = 65;
    for (int column = 1; column <= 5; ++column)
      if (column % 2)
        engine.PutCellValue(row, column, TVariant(row * 100.0 + column));
      else
        engine.PutCellValue(row, column, TVariant("Строка " + std::to_string(row)));
  }
  engine.SaveToFile(file.string());
  engine.ReleaseWorkbook();
  return file;
}

std::unique_ptr<TWorkbook> Load(const TBytes& stream) {
  auto workbook = std::make_unique<TWorkbook>();
  TMemoryRecordInput input(stream);
  workbook->ReadWorkbook(input);
  return workbook;
}

TBytes Save(TWorkbook& workbook) {
  TMemoryRecordOutput output;
  workbook.WriteWorkbook(output);
  return output.Bytes;
}

TWorkSheet& Worksheet(TWorkbook& workbook, size_t index) { return static_cast<TWorkSheet&>(workbook.Sheet(index)); }

// Every cell of every worksheet: sheet, row, column, format and value.
std::vector<std::string> CellDump(TWorkbook& workbook) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < workbook.SheetCount(); ++i) {
    if (!workbook.IsWorksheet(i)) continue;
    TCellList& list = Worksheet(workbook, i).Cells().CellRows;
    TRTFRunList runs;
    for (size_t row = 0; row < list.Count(); ++row)
      for (size_t k = 0; k < list[row]->Count(); ++k) {
        const int column = list[row]->Cell(k)->Column();
        const TXlsCellValue value = list.GetCellValue(static_cast<int>(row), column, runs);
        cells.push_back(std::to_string(i) + "," + std::to_string(row) + "," + std::to_string(column) + " " +
                        std::to_string(value.FormatIndex) + " " + Utf16ToUtf8(value.Value.ToWide()));
      }
  }
  return cells;
}

}  // namespace

// Cells set between two kept blocks and past the last one become rows of the
// cell model, written in row order among the blocks.
TEST(RowBlocks, CellsSetBetweenAndAfterKeptBlocks) {
  const fs::path dir = FreshFolder("row-blocks-gaps");
  const fs::path in = GappedWorkbook(dir), out = dir / "out.xls", out2 = dir / "out2.xls";
  const TBytes before = WorkbookStream(in);
  const std::vector<TBlock> blocks = RowBlocksOf(before, 2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].LastRow, 31);
  EXPECT_EQ(blocks[1].FirstRow, 64);
  const std::vector<TPut> puts = {{40, 2, "Между"}, {41, 1, "Семь"}, {300, 3, "После"}};
  size_t kept = 0;
  PutAndSave(in, 2, puts, out, out2, kept);
  EXPECT_EQ(kept, 2u);
  ExpectUntouchedBlocksAsRead(before, WorkbookStream(out), 2, ZeroBasedRows(puts));
  ExpectOnlyTheSetCellsChanged(in, out, 2, puts);
  EXPECT_TRUE(FileBytes(out) == FileBytes(out2));

  // The rows set lie between the blocks in the stream, after both past them.
  const TBytes written = WorkbookStream(out);
  std::vector<int> rows;
  ForEachRecord(written, 2, [&](size_t at, uint16_t id, size_t) {
    if (id == 0x0208) rows.push_back(Word(written, at + 4));
  });
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 39), 1);
  EXPECT_EQ(rows.back(), 299);
  fs::remove_all(dir);
}

namespace {

// Finds the record of section 2 that is the k-th (0-based) with that id and first word (row).
size_t FindRecord(const TBytes& stream, uint16_t id, int row, int k = 0) {
  size_t found = 0;
  ForEachRecord(stream, 2, [&](size_t at, uint16_t which, size_t) {
    if (found == 0 && which == id && Word(stream, at + 4) == row && k-- == 0) found = at;
  });
  return found;
}

// The first cell record of a row in section 2.
size_t FirstCell(const TBytes& stream, int row) {
  size_t found = 0;
  ForEachRecord(stream, 2, [&](size_t at, uint16_t id, size_t) {
    if (found == 0 && IsCell(id) && Word(stream, at + 4) == row) found = at;
  });
  return found;
}

struct TDamage {
  const char* Name;
  std::function<void(TBytes&)> Apply;
  size_t Kept;  // of the two blocks
  bool RowWidened;
};

}  // namespace

// A block whose records the cell model must see is taken apart when the
// sheet is: the cells are those of a sheet taken apart as a whole.
TEST(RowBlocks, BlocksTheModelMustSeeAreTakenApart) {
  const fs::path dir = FreshFolder("row-blocks-parsed");
  const TBytes base = WorkbookStream(GappedWorkbook(dir));
  const std::vector<TDamage> cases = {
      {"as written", [](TBytes&) {}, 2, false},
      {"a ROW record not covering its cells",
       [](TBytes& stream) {
         const size_t row = FindRecord(stream, 0x0208, 70);
         ASSERT_NE(row, 0u);
         stream[row + 4 + 4] = 2;  // last column + 1: the row has cells up to column 4
         stream[row + 4 + 5] = 0;
       },
       1, true},
      {"cells out of order",
       [](TBytes& stream) {
         // Row 71's first cell before row 70's last.
         const size_t next = FirstCell(stream, 71);
         ASSERT_NE(next, 0u);
         size_t last = 0;
         ForEachRecord(stream, 2, [&](size_t at, uint16_t, size_t length) {
           if (at + 4 + length == next) last = at;
         });
         ASSERT_EQ(Word(stream, last + 4), 70);
         TBytes swapped(stream.begin() + static_cast<long>(next),
                        stream.begin() + static_cast<long>(next + 4 + Word(stream, next + 2)));
         swapped.insert(swapped.end(), stream.begin() + static_cast<long>(last),
                        stream.begin() + static_cast<long>(next));
         std::copy(swapped.begin(), swapped.end(), stream.begin() + static_cast<long>(last));
       },
       1, false},
      {"a record of another kind among the cells",
       [](TBytes& stream) {
         const size_t cell = FirstCell(stream, 70);
         ASSERT_NE(cell, 0u);
         stream[cell] = 0x34;  // an identifier no record has
         stream[cell + 1] = 0x12;
       },
       0, false},
  };
  for (const TDamage& damage : cases) {
    SCOPED_TRACE(damage.Name);
    TBytes stream = base;
    damage.Apply(stream);
    std::unique_ptr<TWorkbook> blocks = Load(stream), whole = Load(stream);
    Worksheet(*blocks, 1).CellsWithRow(500);
    EXPECT_EQ(Worksheet(*blocks, 1).KeptRowBlocks(), damage.Kept);
    Worksheet(*whole, 1).Cells();
    EXPECT_EQ(Worksheet(*whole, 1).KeptRowBlocks(), 0u);
    std::unique_ptr<TWorkbook> fromBlocks = Load(Save(*blocks)), fromWhole = Load(Save(*whole));
    EXPECT_EQ(CellDump(*fromBlocks), CellDump(*fromWhole));
    EXPECT_GE(CellDump(*fromBlocks).size(), 64u * 5);
    if (damage.RowWidened) {
      EXPECT_EQ(Worksheet(*fromBlocks, 1).Cells().RowRecords.RowRecord(70).LastColumnPlusOne(), 5);
    }
  }
  fs::remove_all(dir);
}

// A sheet with a shared formula: the block holding it and the formulas that
// use it is taken apart, the others stay as read, and xlrd reads the formulas'
// results as before.
TEST(RowBlocks, SharedFormulaBlocksAreTakenApart) {
  const fs::path dir = FreshFolder("row-blocks-shared");
  const fs::path in = fs::path(NUV2XLS_FIXTURES_DIR) / "real" / "formulas_stress_mac2011_pivot.xls";
  const fs::path out = dir / "out.xls", out2 = dir / "out2.xls";
  const TBytes before = WorkbookStream(in);
  int sheet = 0;
  for (int n = 1; sheet == 0 && !SectionBytes(before, n).empty(); ++n)
    ForEachRecord(before, n, [&](size_t, uint16_t id, size_t) {
      if (id == 0x04BC) sheet = n;
    });
  ASSERT_GT(sheet, 0);
  const std::vector<TBlock> blocks = RowBlocksOf(before, sheet);
  const std::vector<TPut> puts = {{1000, 1, "Далеко"}};
  size_t kept = 0;
  PutAndSave(in, sheet, puts, out, out2, kept);
  EXPECT_LT(kept, blocks.size());
  ExpectOnlyTheSetCellsChanged(in, out, sheet, puts);
  EXPECT_TRUE(FileBytes(out) == FileBytes(out2));
  fs::remove_all(dir);
}

// A block taken apart after a save that wrote its string indices as saved
// reads its strings as loaded.
TEST(RowBlocks, BlockTakenApartAfterASave) {
  const fs::path dir = FreshFolder("row-blocks-second");
  const fs::path in = fs::path(NUV2XLS_FIXTURES_DIR) / "templates" / "Большой_d1.xls";
  const fs::path first = dir / "first.xls", second = dir / "second.xls";
  const std::vector<TPut> puts = {{9000, 1, "Далеко"}, {100, 1, "После сохранения"}};
  TXLSFile file;
  file.CreateWorkbook();
  file.LoadFromFile(in.string());
  file.SelectSheet(2);
  file.PutCellValue(puts[0].Row, puts[0].Column, TVariant(puts[0].Text));
  const auto& sheet = static_cast<const TWorkSheet&>(file.Workbook().Sheet(1));
  const size_t kept = sheet.KeptRowBlocks();
  file.SaveToFile(first.string());
  file.PutCellValue(puts[1].Row, puts[1].Column, TVariant(puts[1].Text));
  EXPECT_EQ(sheet.KeptRowBlocks(), kept - 1);
  file.SaveToFile(second.string());
  file.ReleaseWorkbook();
  ExpectOnlyTheSetCellsChanged(in, second, 2, puts);
  fs::remove_all(dir);
}

namespace {

// What a workbook's cells come to: loaded, its sheet's cells asked for by
// cellsOf, saved and read back; or the failure on the way.
std::vector<std::string> CellsThrough(const TBytes& stream, const std::function<void(TWorkSheet&)>& cellsOf) {
  try {
    std::unique_ptr<TWorkbook> workbook = Load(stream);
    cellsOf(Worksheet(*workbook, 1));
    return CellDump(*Load(Save(*workbook)));
  } catch (const std::exception& failure) {
    return {std::string("failed: ") + failure.what()};
  }
}

}  // namespace

// Damaged cell records, bytes changed at random: blocks kept as read give
// the cells (or the failure) a sheet taken apart as a whole gives.
TEST(RowBlocks, DamagedCellRecordsGiveTheCellsOfAWholeParse) {
  const fs::path dir = FreshFolder("row-blocks-damaged");
  const TBytes base = WorkbookStream(GappedWorkbook(dir));
  size_t begin = 0, end = 0;
  ForEachRecord(base, 2, [&](size_t at, uint16_t id, size_t length) {
    if (id == 0x0208 && begin == 0) begin = at;
    if (id == 0x0208 || IsCell(id)) end = at + 4 + length;
  });
  ASSERT_LT(begin, end);
  std::mt19937 random(20261221);
  size_t kept = 0;
  for (int round = 0; round < 100; ++round) {
    TBytes stream = base;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i)
      stream[begin + random() % (end - begin)] = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 8);
    const auto blocks = CellsThrough(stream, [&](TWorkSheet& sheet) {
      sheet.CellsWithRow(static_cast<int>(random() % 128));
      kept += sheet.KeptRowBlocks();
    });
    const auto whole = CellsThrough(stream, [](TWorkSheet& sheet) { sheet.Cells(); });
    ASSERT_EQ(blocks, whole) << "round " << round;
  }
  EXPECT_GT(kept, 20u);  // the damage leaves many blocks as read
  fs::remove_all(dir);
}
