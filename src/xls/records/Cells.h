// A worksheet's cells: its ROW records and its cell records by row, filled
// while the sheet is read and written back as DIMENSIONS, then blocks of 32
// rows with their cells.
#pragma once
#include "xls/records/CellLists.h"

namespace nuv2xls {

class TCells {
 public:
  TCells(TSST* stringTable, const TColInfoList* columns);
  TCells(const TCells&) = delete;
  TCells& operator=(const TCells&) = delete;

  // Loading.
  void AddCell(std::unique_ptr<TCellRecord> cell);
  // Splits a MULRK or MULBLANK into single cells; the caller frees it.
  void AddMultiple(TMultipleValueRecord& record);
  // Fails with "Duplicated ROW record" when the row already has one.
  void AddRowRecord(std::unique_ptr<TRowRecord> record);
  // Every row with cells gets a ROW record, and each row record's bounds
  // are widened to cover its cells, so that the written range holds every
  // cell the size pass counts. Called at the end of reading and before each save.
  void EnsureRowRecords();

  // Saving.
  void WriteTo(TRecordOutput& stream);
  int64_t StoredSizeForSave(bool reset);
  // The range DIMENSIONS states: rows and columns of the row records.
  TCellRange WrittenRange() const;

  TRowRecordList RowRecords;
  TCellList CellRows;
};

}  // namespace nuv2xls
