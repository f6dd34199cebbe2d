#include "xls/records/Cells.h"

#include "xls/records/RecordError.h"

#include <algorithm>

namespace nuv2xls {

namespace {
constexpr int64_t DimensionsSize = 18;
constexpr int BlockRows = 32;
}  // namespace

TCells::TCells(TSST* stringTable, const TColInfoList* columns) : CellRows(RowRecords, stringTable, columns) {}

void TCells::AddCell(std::unique_ptr<TCellRecord> cell) { CellRows.AddCell(std::move(cell)); }

void TCells::AddMultiple(TMultipleValueRecord& record) {
  while (!record.Exhausted()) AddCell(record.NextCell());
}

void TCells::AddRowRecord(std::unique_ptr<TRowRecord> record) {
  const int row = record->Row();
  if (RowRecords.HasRowRecord(row)) throw EXlsRecordError("Duplicated ROW record");
  RowRecords.SetRowRecord(row, std::move(record));
}

void TCells::EnsureRowRecords() {
  const int rows = static_cast<int>(CellRows.Count());
  if (static_cast<int>(RowRecords.Count()) < rows) RowRecords.EnsureRowRecord(rows - 1);
  for (int row = 0; row < rows; ++row) {
    if (!CellRows.HasCells(row)) continue;
    TRowRecord& record = RowRecords.EnsureRowRecord(row);
    const TCellRecordList& cells = *CellRows[static_cast<size_t>(row)];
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
    if (record.LastColumnPlusOne() == 0) {
      record.SetFirstColumn(static_cast<uint16_t>(first));
      record.SetLastColumnPlusOne(static_cast<uint16_t>(last + 1));
      continue;
    }
    if (record.FirstColumn() > first) record.SetFirstColumn(static_cast<uint16_t>(first));
    if (record.LastColumnPlusOne() < last + 1) record.SetLastColumnPlusOne(static_cast<uint16_t>(last + 1));
  }
}

TCellRange TCells::WrittenRange() const {
  TCellRange range;
  const int count = static_cast<int>(RowRecords.Count());
  range.FirstRow = count;
  range.LastRow = count - 1;
  int firstColumn = -1;
  int lastPlusOne = 0;
  for (int row = 0; row < count; ++row) {
    const TRowRecord* record = RowRecords.Find(row);
    if (!record) continue;
    range.FirstRow = std::min(range.FirstRow, row);
    firstColumn = firstColumn < 0 ? record->FirstColumn() : std::min<int>(firstColumn, record->FirstColumn());
    lastPlusOne = std::max<int>(lastPlusOne, record->LastColumnPlusOne());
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
  const int cellRows = static_cast<int>(CellRows.Count());
  for (int block = range.FirstRow; block <= range.LastRow; block += BlockRows) {
    const int blockEnd = std::min(block + BlockRows - 1, range.LastRow);
    for (int row = block; row <= blockEnd; ++row)
      if (const TRowRecord* record = RowRecords.Find(row))
        record->WriteForColumns(stream, range.FirstColumn, range.LastColumn);
    for (int row = block; row <= blockEnd && row < cellRows; ++row)
      CellRows[static_cast<size_t>(row)]->WriteRange(stream, range);
  }
}

int64_t TCells::StoredSizeForSave(bool reset) {
  int64_t size = DimensionsSize + RowRecords.StoredSize();
  for (size_t row = 0; row < CellRows.Count(); ++row) size += CellRows[row]->RangeSize(WholeSheet, reset);
  return size;
}

}  // namespace nuv2xls
