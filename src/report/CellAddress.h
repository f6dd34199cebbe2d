// Cell and range addresses in the A1 style that template authors see.
#pragma once
#include <string>

namespace nuv2xls {

// "A", "Z", "AA" for 1-based columns.
std::string ColumnLetters(int column);

// "A1" or "A1:C24" for 1-based bounds; "-" when the name has no cell.
std::string CellRangeText(int firstRow, int firstColumn, int lastRow, int lastColumn);

// "Sheet!B5"; without the sheet part when the sheet has no name.
std::string SheetCellText(const std::string& sheetName, int row, int column);

}  // namespace nuv2xls
