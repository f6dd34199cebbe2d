/*
 * Adds up the sizes a save left in the workbook, and repeats a save from its own output.
 */
#include "support/SaveChecks.h"

#include <cstdlib>

#include "xls/Workbook.h"
#include "xls/records/RecordStream.h"

namespace nuv2xls {

int64_t ComputedSize(const TWorkbook& workbook) {
  int64_t size = workbook.Globals().SavedSize();
  for (size_t i = 0; i < workbook.SheetCount(); ++i) size += workbook.Sheet(i).SavedSize();
  return size;
}

// No values are put this time, so a difference comes from loading or writing alone.
void RequireSameSecondSave(const std::vector<uint8_t>& first) {
  TWorkbook again;
  TMemoryRecordInput input(first);
  TMemoryRecordOutput second;
  again.ReadWorkbook(input);  // what the engine wrote must load
  again.WriteWorkbook(second);
  if (second.Bytes != first) std::abort();
}

}  // namespace nuv2xls
