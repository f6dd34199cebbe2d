// A worksheet's cells: its ROW records and its cell records by row, filled
// while the sheet is read and written back as DIMENSIONS, then blocks of 32
// rows with their cells; and the row blocks kept as read.
#pragma once
#include <memory>
#include <span>
#include <vector>

#include "xls/records/CellLists.h"
#include "xls/records/KeptRecords.h"
#include "xls/records/RowBlocks.h"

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
  // One record per cell: of those read for the same cell the last stays.
  void DropOverwrittenCells();
  // Every row with cells gets a ROW record, and each row record's bounds
  // are widened to cover its cells, so that the written range holds every
  // cell the size pass counts. Called at the end of reading and before each save.
  void EnsureRowRecords();

  // Row blocks held as read: the blocks of records marked Keep stay so,
  // written in row order among the rows of the lists below, until a row of
  // theirs is asked for. The strings their LABELSST records name stay
  // referenced while they are kept.
  void KeepRowBlocks(std::unique_ptr<TKeptRecords> records, const std::vector<TRowBlockCut>& blocks);
  size_t KeptBlockCount() const;
  // The kept block whose rows' span holds row, or -1.
  int KeptBlockHolding(int row) const;
  // Gives a kept block up: its records as read, for the parser to take into
  // the lists (its strings are referenced by the cells from then on), and
  // where they stood in the stream. The bytes stay valid until the next
  // call of DropTakenBlocks.
  std::span<const uint8_t> TakeKeptBlock(size_t index, uint64_t& streamOffset);
  // Frees the records once no block is kept.
  void DropTakenBlocks();
  // Gives up the kept blocks' string references, for a sheet read anew.
  void ReleaseKeptBlocks();

  // Saving.
  void WriteTo(TRecordOutput& stream);
  int64_t StoredSizeForSave(bool reset);
  // The range DIMENSIONS states: rows and columns of the row records, kept ones included.
  TCellRange WrittenRange() const;

  TRowRecordList RowRecords;
  TCellList CellRows;

 private:
  struct TKeptBlock {
    TRowBlockCut Cut;
    int64_t Size;  // bytes written
    bool Kept;
  };
  // Writes the rows first..last of the lists, 32 rows at a time.
  void WriteRows(TRecordOutput& stream, const TCellRange& range, int first, int last);

  TSST* strings_;
  std::unique_ptr<TKeptRecords> keptRecords_;
  std::vector<TKeptBlock> keptBlocks_;  // in row order
  size_t keptCount_ = 0;
};

}  // namespace nuv2xls
