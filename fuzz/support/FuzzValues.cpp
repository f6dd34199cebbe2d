/*
 * Overwrites three cells in each worksheet's cell list; the overload for a whole workbook skips
 * other sheets, since the cast to TWorkSheet holds only where IsWorksheet is true.
 */
#include "support/FuzzValues.h"

#include "xls/Workbook.h"
#include "xls/Worksheet.h"

namespace nuv2xls {

void PutFuzzValues(TWorkbook& workbook) {
  for (size_t i = 0; i < workbook.SheetCount(); ++i)
    if (workbook.IsWorksheet(i)) PutFuzzValues(static_cast<TWorkSheet&>(workbook.Sheet(i)));
}

void PutFuzzValues(TWorkSheet& sheet) {
  TCellList& cells = sheet.Cells().CellRows;
  cells.AssignCellValue(0, 0, {TVariant(1.5), -1, false}, {}, false);
  cells.AssignCellValue(2, 1, {TVariant("н/д"), -1, false}, {}, false);
  cells.AssignCellValue(1, 1, {TVariant(), -1, false}, {}, false);
}

}  // namespace nuv2xls
