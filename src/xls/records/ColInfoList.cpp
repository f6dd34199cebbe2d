/*
 * Spreads column ranges into one format entry per column, so a lookup is a single array read;
 * columns outside 0 to 255 are ignored when set and report no entry when asked for.
 */
#include "xls/records/ColInfoList.h"

#include "xls/records/SheetRecords.h"

namespace nuv2xls {

void TColInfoList::Add(const TColInfoRecord& record) {
  // A range of 250 to 300 fills only 250 to 255.
  for (int column = record.FirstColumn(); column <= record.LastColumn() && column < ColumnCount; ++column)
    Formats[static_cast<size_t>(column)] = record.XFIndex();
}

void TColInfoList::SetColumnFormat(int column, uint16_t formatIndex) {
  if (column >= 0 && column < ColumnCount) Formats[static_cast<size_t>(column)] = formatIndex;
}

bool TColInfoList::ColumnFormat(int column, uint16_t& formatIndex) const {
  if (column < 0 || column >= ColumnCount || Formats[static_cast<size_t>(column)] == NoEntry) return false;
  formatIndex = static_cast<uint16_t>(Formats[static_cast<size_t>(column)]);
  return true;
}

}  // namespace nuv2xls
