// The lists a worksheet keeps its cells in: row records by row, and one list
// of cell records per row, with the value operations the facade uses.
#pragma once
#include "xls/records/CellRecords.h"
#include "xls/records/CellValue.h"
#include "xls/records/RecordList.h"

namespace nuv2xls {

class TColInfoList;
class TRecordArena;
class TSST;

// Columns and rows of a part of a sheet, bounds included.
struct TCellRange {
  int FirstColumn = 0;
  int FirstRow = 0;
  int LastColumn = 255;
  int LastRow = 65535;
};

inline constexpr TCellRange WholeSheet{0, 0, 255, 65535};
inline constexpr int MaxRow = 65535;
inline constexpr int MaxColumn = 255;

class TBaseRowColRecordList : public TBaseRecordList {
 public:
  // Writes the records whose row and column lie in the range.
  virtual void WriteRange(TRecordOutput& stream, const TCellRange& range);
  // The sum of their StoredSizeForSave.
  virtual int64_t RangeSize(const TCellRange& range, bool reset);
};

// Slot i holds the ROW record of row i or is empty.
class TRowRecordList : public TBaseRowColRecordList {
 public:
  // Fails with "Missing ROW Record for row %d" when there is none.
  TRowRecord& RowRecord(int row) const;
  bool HasRowRecord(int row) const;
  TRowRecord* Find(int row) const;
  // Adds a new row record when the row has none.
  TRowRecord& EnsureRowRecord(int row);
  // Puts a record (or none) into the row's slot, freeing what it held.
  void SetRowRecord(int row, std::unique_ptr<TRowRecord> record);
};

// One row's cells. Kept sorted by column lazily: appending marks it unsorted,
// the next column search sorts it.
class TCellRecordList : public TBaseRowColRecordList {
 public:
  TCellRecord* Cell(size_t index) const { return ItemAs<TCellRecord>(index); }
  void AppendCell(std::unique_ptr<TCellRecord> cell);
  // The first cell of that column, or the insertion point.
  bool FindColumn(int column, size_t& index);
  void InsertCell(size_t index, std::unique_ptr<TCellRecord> cell);
  void DeleteCell(size_t index) { Delete(index); }
  bool IsSorted() const { return Sorted; }
  // Of the cells read for one column, the last one read stays, as readers
  // take it; the others are freed. The rest keep the order they were read in.
  void DropOverwrittenCells();

  // Runs of RK and blank cells in adjacent columns are joined into MULRK and MULBLANK.
  void WriteRange(TRecordOutput& stream, const TCellRange& range) override;
  int64_t RangeSize(const TCellRange& range, bool reset) override;
  // Sizes are walked, not summed while adding: joining changes them.
  int64_t StoredSize() const override;
  void WriteTo(TRecordOutput& stream) override { WriteRange(stream, WholeSheet); }

 private:
  int64_t Walk(TRecordOutput* stream, const TCellRange& range, bool reset) const;
  bool Sorted = true;
};

// Slot i holds the cells of row i. Refers to (does not own) the workbook's
// string table, the sheet's column formats and its row records.
class TCellList : public TBaseList<TCellRecordList> {
 public:
  TCellList(TRowRecordList& rowRecords, TSST* stringTable, const TColInfoList* columns);

  void SetStringTable(TSST* stringTable) { StringTable = stringTable; }
  // Cells made by value puts come from the arena when one is given; it has
  // to outlive them.
  void SetRecordArena(TRecordArena* arena) { Arena = arena; }
  void SetColumns(const TColInfoList* columns) { Columns = columns; }

  TXlsCellValue GetCellValue(int row, int column, TRTFRunList& runs);
  void AssignCellValue(int row, int column, const TXlsCellValue& value, const TRTFRunList& runs, bool dates1904) {
    AssignCellValue(row, column, value.Value, value.FormatIndex, runs, dates1904);
  }
  // The same without a TXlsCellValue around the value, so a caller need not copy it.
  void AssignCellValue(int row, int column, const TVariant& value, int32_t formatIndex, const TRTFRunList& runs,
                       bool dates1904);

  // Appends a cell to its row, creating empty row lists up to it.
  void AddCell(std::unique_ptr<TCellRecord> cell);
  TCellRecordList& RowCells(int row);
  bool HasCells(int row) const {
    return row >= 0 && row < static_cast<int>(Count()) && !(*this)[static_cast<size_t>(row)]->Empty();
  }

 private:
  std::unique_ptr<TCellRecord> MakeRecord(const TVariant& value, int row, int column, uint16_t format,
                                          uint16_t defaultFormat) const;
  template <class T, class... TArgs>
  std::unique_ptr<TCellRecord> Make(TArgs&&... args) const;
  void TrimSheetEnd(int row, bool made);

  TRowRecordList& RowRecords;
  TSST* StringTable;
  const TColInfoList* Columns;
  TRecordArena* Arena = nullptr;
};

}  // namespace nuv2xls
