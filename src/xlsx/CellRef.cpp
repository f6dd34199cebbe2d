/*
 * Turns reference text into 1-based rows and columns and back. ParseParts reads one corner and
 * reports an absent row or column as 0; the cell parser demands both, while the area parser takes
 * a missing one as the whole extent if both corners lack it. A name is split at its exclamation
 * mark and the rest goes to the area parser. Text that does not fit yields none.
 */
#include "xlsx/CellRef.h"

namespace nuv2xls {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Letters (column) then digits (row), each optional, each after an optional '$'.
bool ParseParts(std::string_view text, int& row, int& column) {
  size_t at = 0;
  row = column = 0;
  if (at < text.size() && text[at] == '$') ++at;
  const size_t lettersFrom = at;
  while (at < text.size() && IsLetter(text[at])) {
    // The low five bits number a letter 1 to 26 in either case, so XFD gives 24*676 + 6*26 + 4 =
    // 16384, the last column.
    column = column * 26 + (text[at] & 0x1F);
    if (column > kXlsxLastColumn || at - lettersFrom >= 3) return false;
    ++at;
  }
  if (at < text.size() && text[at] == '$') {
    if (at == lettersFrom) return false;
    ++at;
  }
  const size_t digitsFrom = at;
  while (at < text.size() && IsDigit(text[at])) {
    row = row * 10 + (text[at] - '0');
    // Testing after each digit stops long input before the number can overflow.
    if (row > kXlsxLastRow) return false;
    ++at;
  }
  // Leftover characters and a written row of 0 fail; a missing row is no error here.
  if (at != text.size() || (digitsFrom < at && row == 0)) return false;
  return column > 0 || row > 0;
}

}  // namespace

std::optional<TCellPos> ParseCellRef(std::string_view text) {
  int row, column;
  if (!ParseParts(text, row, column) || row == 0 || column == 0) return std::nullopt;
  return TCellPos{row, column};
}

std::optional<TCellArea> ParseAreaRef(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    const auto cell = ParseCellRef(text);
    if (!cell) return std::nullopt;
    return TCellArea{*cell, *cell};
  }
  int r1, c1, r2, c2;
  if (!ParseParts(text.substr(0, colon), r1, c1) || !ParseParts(text.substr(colon + 1), r2, c2)) return std::nullopt;
  // Both corners must leave out the same part: A1:B fails, while A:C goes on.
  if ((r1 == 0) != (r2 == 0) || (c1 == 0) != (c2 == 0)) return std::nullopt;
  if (r1 == 0) r1 = 1, r2 = kXlsxLastRow;     // whole columns
  if (c1 == 0) c1 = 1, c2 = kXlsxLastColumn;  // whole rows
  // Reversed corners such as C3:A1 are refused, not swapped.
  if (r2 < r1 || c2 < c1) return std::nullopt;
  return TCellArea{{r1, c1}, {r2, c2}};
}

std::string CellRefText(int row, int column) {
  std::string letters;
  // Base 26 without a zero digit, lowest letter first: 28 gives B, then (28 - 1) / 26 = 1 gives A,
  // so the result is AB.
  for (int c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

std::string AreaRefText(const TCellArea& area) {
  const std::string first = CellRefText(area.First.Row, area.First.Column);
  if (area.First.Row == area.Last.Row && area.First.Column == area.Last.Column) return first;
  return first + ":" + CellRefText(area.Last.Row, area.Last.Column);
}

std::optional<TNameReference> ParseNameReference(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  TNameReference reference;
  size_t at = 0;
  if (!text.empty() && text.front() == '\'') {
    // 'It''s a sheet'!A1
    for (at = 1;; ++at) {
      if (at >= text.size()) return std::nullopt;
      if (text[at] != '\'') {
        reference.Sheet += text[at];
      } else if (at + 1 < text.size() && text[at + 1] == '\'') {
        reference.Sheet += '\'';
        ++at;
      } else {
        break;
      }
    }
    // Steps past the closing quote, so that both branches leave at on the exclamation mark.
    ++at;
    if (at >= text.size() || text[at] != '!') return std::nullopt;
  } else {
    at = text.find('!');
    if (at == std::string_view::npos) return std::nullopt;
    reference.Sheet = std::string(text.substr(0, at));
    // A workbook reference ("[1]Sheet!A1"), a 3-D range or an expression is no one sheet's cell.
    if (reference.Sheet.empty() || reference.Sheet.find_first_of("[]:()&,+-*/ ") != std::string::npos)
      return std::nullopt;
  }
  const auto area = ParseAreaRef(text.substr(at + 1));
  if (!area) return std::nullopt;
  reference.Area = *area;
  return reference;
}

}  // namespace nuv2xls
