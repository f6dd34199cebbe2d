/*
 * Builds address text from 1-based numbers, each function using the one above it.
 */
#include "report/CellAddress.h"

namespace nuv2xls {

std::string ColumnLetters(int column) {
  std::string letters;
  // Base 26 without a zero digit, hence c - 1; letters come out last first. For 28, 27 % 26 gives
  // B, then c becomes 27 / 26 = 1 and gives A: "AB". Zero or less gives an empty string.
  for (int c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

std::string CellRangeText(int firstRow, int firstColumn, int lastRow, int lastColumn) {
  if (firstRow < 1 || firstColumn < 1) return "-";
  std::string text = ColumnLetters(firstColumn) + std::to_string(firstRow);
  if (lastRow != firstRow || lastColumn != firstColumn) {
    // Appended piece by piece: GCC 12 takes ":" + <temporary> for an overlapping copy (-Wrestrict).
    text += ':';
    text += ColumnLetters(lastColumn);
    text += std::to_string(lastRow);
  }
  return text;
}

std::string SheetCellText(const std::string& sheetName, int row, int column) {
  const std::string cell = CellRangeText(row, column, row, column);
  return sheetName.empty() ? cell : sheetName + "!" + cell;
}

}  // namespace nuv2xls
