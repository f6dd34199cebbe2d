// The spreadsheet interface through which the report builder touches a
// workbook. Everything here is 1-based: rows, columns, sheets and defined names.
#pragma once
#include <string>
#include <vector>

#include "xls/Variant.h"

namespace nuv2xls {

// A cell that holds a value, and the value as text.
struct TFilledCell {
  int Row = 0, Column = 0;
  std::u16string Text;
};

class TExcelFile {
 public:
  virtual ~TExcelFile() = default;

  virtual void PutCellValue(int row, int column, const TVariant& value) = 0;
  virtual int DefinedNameCount() = 0;
  virtual std::u16string DefinedNameText(int index) = 0;
  virtual int DefinedNameFirstRow(int index) = 0;
  virtual int DefinedNameLastRow(int index) = 0;
  virtual int DefinedNameFirstColumn(int index) = 0;
  virtual int DefinedNameLastColumn(int index) = 0;
  virtual int DefinedNameSheet(int index) = 0;
  virtual void SelectSheet(int sheet) = 0;
  virtual void CreateWorkbook() = 0;
  virtual void ReleaseWorkbook() = 0;
  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual void SaveToFile(const std::string& fileName) = 0;
  virtual std::u16string CellCommentText(int row, int column) = 0;
  // The name of a sheet, for messages; empty when the workbook gives none.
  virtual std::u16string SheetName(int /*sheet*/) { return {}; }
  // The last row a sheet of the format holds, 1-based.
  virtual int SheetLastRow() { return 65536; }
  // The cells of the selected sheet that hold a value, in the columns
  // firstColumn to lastColumn from firstRow down, row by row; none from a
  // workbook that cannot list them.
  virtual std::vector<TFilledCell> FilledCells(int /*firstRow*/, int /*firstColumn*/, int /*lastColumn*/) { return {}; }
};

}  // namespace nuv2xls
