/*
 * Keeps a sheet's rows in two forms: as ROW and cell records in lists, and as blocks of bytes held
 * as they were read. KeepRowBlocks takes the held blocks over. When a row in one is needed,
 * KeptBlockHolding finds the block, TakeKeptBlock gives out its bytes for the parser to add to the
 * lists, and DropTakenBlocks frees the buffer after the last one. For a save, EnsureRowRecords has
 * to run first, because WrittenRange takes its columns from the row records and WriteTo writes
 * cells within that range.
 */
#include "xls/records/Cells.h"

#include "xls/records/RecordError.h"

#include <algorithm>

namespace nuv2xls {

namespace {
// Counted in each stored size for the DIMENSIONS record that WriteTo puts out even for an empty
// sheet.
constexpr int64_t DimensionsSize = 18;
constexpr int BlockRows = 32;
}  // namespace

// RowRecords is declared before CellRows, so it is already constructed when the cell list receives
// it. The string table may be null; the reference counting below is then skipped.
TCells::TCells(TSST* stringTable, const TColInfoList* columns)
    : CellRows(RowRecords, stringTable, columns), strings_(stringTable) {}

void TCells::AddCell(std::unique_ptr<TCellRecord> cell) { CellRows.AddCell(std::move(cell)); }

void TCells::AddMultiple(TMultipleValueRecord& record) {
  while (!record.Exhausted()) AddCell(record.NextCell());
}

void TCells::AddRowRecord(std::unique_ptr<TRowRecord> record) {
  // Read before the call below, which moves the record away; the order in which arguments are
  // evaluated is not fixed.
  const int row = record->Row();
  if (RowRecords.HasRowRecord(row)) throw EXlsRecordError("Duplicated ROW record");
  RowRecords.SetRowRecord(row, std::move(record));
}

void TCells::DropOverwrittenCells() {
  for (size_t row = 0; row < CellRows.Count(); ++row) CellRows[row]->DropOverwrittenCells();
}

void TCells::EnsureRowRecords() {
  const int rows = static_cast<int>(CellRows.Count());
  // Without cell rows the test cannot hold, so row -1 is never asked for.
  if (static_cast<int>(RowRecords.Count()) < rows) RowRecords.EnsureRowRecord(rows - 1);
  for (int row = 0; row < rows; ++row) {
    if (!CellRows.HasCells(row)) continue;
    TRowRecord& record = RowRecords.EnsureRowRecord(row);
    const TCellRecordList& cells = *CellRows[static_cast<size_t>(row)];
    // Start values that any counted column replaces; last stays -1 when the row's cells all lie
    // beyond MaxColumn.
    int first = MaxColumn + 1;
    int last = -1;
    for (size_t i = 0; i < cells.Count(); ++i) {
      const int column = cells.Cell(i)->Column();
      if (column <= MaxColumn) {  // cells beyond the last column are neither counted nor written
        first = std::min(first, column);
        last = std::max(last, column);
      }
    }
    if (last < 0) continue;
    // A last column plus one of 0 means the record covers no columns yet, so its first column must
    // not take part in the comparison. Cells in columns 3 and 5 give the bounds 3 and 6; widening
    // from a first column of 0 would keep the 0.
    if (record.LastColumnPlusOne() == 0) {
      record.SetFirstColumn(static_cast<uint16_t>(first));
      record.SetLastColumnPlusOne(static_cast<uint16_t>(last + 1));
      continue;
    }
    // Bounds only grow: a record stating 2 and 5, with cells in columns 4 and 7, ends with 2 and
    // 8.
    if (record.FirstColumn() > first) record.SetFirstColumn(static_cast<uint16_t>(first));
    if (record.LastColumnPlusOne() < last + 1) record.SetLastColumnPlusOne(static_cast<uint16_t>(last + 1));
  }
}

void TCells::KeepRowBlocks(std::unique_ptr<TKeptRecords> records, const std::vector<TRowBlockCut>& blocks) {
  // The old blocks' string references have to go while the old records and block list still exist.
  ReleaseKeptBlocks();
  keptBlocks_.clear();
  for (const TRowBlockCut& cut : blocks) {
    if (!cut.Keep) continue;
    keptBlocks_.push_back({cut, records->WrittenSize(cut.Begin, cut.End), true});
    // No cell in the lists names these strings yet, so each kept block holds its own references
    // until TakeKeptBlock or ReleaseKeptBlocks returns them.
    if (strings_) records->AddRefLabels(*strings_, cut.Begin, cut.End);
  }
  keptCount_ = keptBlocks_.size();
  // If no block is marked Keep, the records are freed on return and keptRecords_ stays null.
  if (keptCount_ > 0) keptRecords_ = std::move(records);
}

size_t TCells::KeptBlockCount() const { return keptCount_; }

// A binary search that relies on the blocks being in row order without overlap. With blocks for
// rows 0 to 31 and 64 to 95, row 40 lands on the second, whose first row is past 40, so the answer
// is -1. Taken blocks stay in the vector, so an index remains valid until DropTakenBlocks clears
// it.
int TCells::KeptBlockHolding(int row) const {
  const auto at = std::lower_bound(keptBlocks_.begin(), keptBlocks_.end(), row,
                                   [](const TKeptBlock& block, int r) { return block.Cut.LastRow < r; });
  if (at == keptBlocks_.end() || !at->Kept || at->Cut.FirstRow > row) return -1;
  return static_cast<int>(at - keptBlocks_.begin());
}

// A block taken before gives an empty span and leaves streamOffset unchanged; an index out of
// range throws.
std::span<const uint8_t> TCells::TakeKeptBlock(size_t index, uint64_t& streamOffset) {
  TKeptBlock& block = keptBlocks_.at(index);
  if (!block.Kept) return {};
  block.Kept = false;
  --keptCount_;
  if (strings_) keptRecords_->ReleaseLabels(*strings_, block.Cut.Begin, block.Cut.End);
  // Begin counts from the start of the kept bytes: records read at 1000 with a block beginning at
  // 200 give 1200.
  streamOffset = keptRecords_->StreamOffset + block.Cut.Begin;
  return keptRecords_->AsRead(block.Cut.Begin, block.Cut.End);
}

void TCells::DropTakenBlocks() {
  // The blocks share one buffer, so it has to stay while a single one is still kept.
  if (keptCount_ > 0) return;
  keptBlocks_.clear();
  keptRecords_.reset();
}

void TCells::ReleaseKeptBlocks() {
  if (strings_ && keptRecords_)
    for (const TKeptBlock& block : keptBlocks_)
      if (block.Kept) keptRecords_->ReleaseLabels(*strings_, block.Cut.Begin, block.Cut.End);
  // Setting the count to zero lets DropTakenBlocks clear everything. Blocks already taken were
  // skipped above because their references went back when they were taken.
  keptCount_ = 0;
  DropTakenBlocks();
}

TCellRange TCells::WrittenRange() const {
  TCellRange range;
  const int count = static_cast<int>(RowRecords.Count());
  // Starts as an empty range, with LastRow one below FirstRow, and stays so if neither a row
  // record nor a kept block is found.
  range.FirstRow = count;
  range.LastRow = count - 1;
  int firstColumn = -1;
  int lastPlusOne = 0;
  for (int row = 0; row < count; ++row) {
    const TRowRecord* record = RowRecords.Find(row);
    if (!record) continue;
    range.FirstRow = std::min(range.FirstRow, row);
    // -1 stands for no column seen yet; a plain minimum would never leave it.
    firstColumn = firstColumn < 0 ? record->FirstColumn() : std::min<int>(firstColumn, record->FirstColumn());
    lastPlusOne = std::max<int>(lastPlusOne, record->LastColumnPlusOne());
  }
  for (const TKeptBlock& block : keptBlocks_) {
    if (!block.Kept) continue;
    // The empty start values must not mix with the block's rows: with empty lists and a block for
    // rows 64 to 95, the minimum below would give first row 0 instead of 64.
    if (range.LastRow < range.FirstRow) {  // no row record in the lists
      range.FirstRow = block.Cut.FirstRow;
      range.LastRow = block.Cut.LastRow;
    }
    range.FirstRow = std::min(range.FirstRow, block.Cut.FirstRow);
    range.LastRow = std::max(range.LastRow, block.Cut.LastRow);
    firstColumn = firstColumn < 0 ? block.Cut.FirstColumn : std::min(firstColumn, block.Cut.FirstColumn);
    lastPlusOne = std::max(lastPlusOne, block.Cut.LastColumnPlusOne);
  }
  // Row records read from a file may state columns past the last one; the
  // range keeps to the columns the size pass counts.
  range.FirstColumn = firstColumn < 0 ? 0 : std::min(firstColumn, MaxColumn);
  range.LastColumn = lastPlusOne > 0 ? std::min(lastPlusOne - 1, MaxColumn) : 0;
  return range;
}

void TCells::WriteTo(TRecordOutput& stream) {
  const TCellRange range = WrittenRange();
  TDimensionsRecord dimensions(static_cast<uint32_t>(range.FirstRow), static_cast<uint32_t>(range.LastRow + 1),
                               static_cast<uint16_t>(range.FirstColumn), static_cast<uint16_t>(range.LastColumn + 1));
  dimensions.WriteTo(stream);
  int next = range.FirstRow;
  for (const TKeptBlock& block : keptBlocks_) {
    if (!block.Kept) continue;
    // Rows of the lists that come before the block. When two kept blocks adjoin, last is below
    // first and nothing is written.
    WriteRows(stream, range, next, block.Cut.FirstRow - 1);
    keptRecords_->Write(stream, *strings_, block.Cut.Begin, block.Cut.End);
    next = block.Cut.LastRow + 1;
  }
  WriteRows(stream, range, next, range.LastRow);
}

void TCells::WriteRows(TRecordOutput& stream, const TCellRange& range, int first, int last) {
  const int cellRows = static_cast<int>(CellRows.Count());
  // A range that ends in a kept block can reach past both lists, so the end is cut to the longer
  // one.
  last = std::min(last, std::max(static_cast<int>(RowRecords.Count()), cellRows) - 1);
  for (int block = first; block <= last;) {
    // Blocks keep to the grid of 32 rows from the first row written, rows
    // kept as read or not: a save of this save's output cuts the same blocks.
    const int gridEnd = range.FirstRow + ((block - range.FirstRow) / BlockRows + 1) * BlockRows - 1;
    // With a first row of 5, rows 37 to 68 form the second grid block. Starting at row 40 gives
    // (35 / 32 + 1) * 32 + 5 - 1 = 68, and a last row of 50 ends the block at 50.
    const int blockEnd = std::min(gridEnd, last);
    for (int row = block; row <= blockEnd; ++row)
      if (const TRowRecord* record = RowRecords.Find(row))
        record->WriteForColumns(stream, range.FirstColumn, range.LastColumn);
    // A block's ROW records all come before its cells, hence the second pass. The row list may be
    // longer than the cell list, so the index is checked against both ends.
    for (int row = block; row <= blockEnd && row < cellRows; ++row)
      CellRows[static_cast<size_t>(row)]->WriteRange(stream, range);
    block = blockEnd + 1;
  }
}

// Must agree with the bytes WriteTo produces. Each kept block adds the size measured in
// KeepRowBlocks; a taken block is counted through the lists instead.
int64_t TCells::StoredSizeForSave(bool reset) {
  int64_t size = DimensionsSize + RowRecords.StoredSize();
  for (size_t row = 0; row < CellRows.Count(); ++row) size += CellRows[row]->RangeSize(WholeSheet, reset);
  for (const TKeptBlock& block : keptBlocks_)
    if (block.Kept) size += block.Size;
  return size;
}

}  // namespace nuv2xls
