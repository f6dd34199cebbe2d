// Cell references of the sheet parts ("B5", "$B$5", "A1:C3") and of defined
// names ("'Sheet 1'!$B$5:$C$10"). Rows and columns 1-based.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nuv2xls {

inline constexpr int kXlsxLastRow = 1048576;
inline constexpr int kXlsxLastColumn = 16384;

struct TCellPos {
  int Row = 0, Column = 0;
};

struct TCellArea {
  TCellPos First, Last;
};

// "B5" or "$B$5"; none when the text is not one cell inside the sheet.
std::optional<TCellPos> ParseCellRef(std::string_view text);
// "A1:C3", "B5" (one cell), "$A:$B" (whole columns), "$3:$4" (whole rows).
std::optional<TCellArea> ParseAreaRef(std::string_view text);
std::string CellRefText(int row, int column);
std::string AreaRefText(const TCellArea& area);

// A defined name's text that is one cell or area on one sheet.
struct TNameReference {
  std::string Sheet;
  TCellArea Area;
};
std::optional<TNameReference> ParseNameReference(std::string_view text);

}  // namespace nuv2xls
