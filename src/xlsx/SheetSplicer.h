// A worksheet part with cells set: the part's bytes as read, but for the
// cells written (replaced in place, or inserted where their row and column
// put them), the start tags of the rows they lie in, new rows, and the
// dimension. Nothing else of the part is parsed into a model or written anew.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/CellRef.h"

namespace nuv2xls {

enum class TXlsxValueKind { Blank, Number, Text, Boolean, Error };

struct TCellWrite {
  int Row = 0, Column = 0;  // 1-based
  TXlsxValueKind Kind = TXlsxValueKind::Blank;
  double Number = 0;
  std::string Text;  // UTF-8 for a text; the error's text ("#NUM!") for an error
};

struct TSplicedSheet {
  std::string Data;
  std::vector<TCellPos> FormulasOverwritten;
};

// writes: sorted by row, then column, at most one per cell. sheetName and the
// file name go into messages: a sheet whose rows or cells are out of order, or
// a write over a formula that other cells share (whose text they would lose).
TSplicedSheet SpliceSheet(std::string_view part, const std::vector<TCellWrite>& writes, const std::string& fileName,
                          const std::string& partName, const std::string& sheetName);

// A cell element as a write gives it; style empty for none.
void AppendCellXml(std::string& out, std::string_view prefix, const TCellWrite& write, std::string_view style);

}  // namespace nuv2xls
