// The workbook facade for a template of either format: at the load it looks
// at the file's first bytes and works through the .xlsx facade for a zip
// package, the .xls facade otherwise.
#pragma once
#include <memory>
#include <string>

#include "xls/ExcelFile.h"

namespace nuv2xls {

enum class TWorkbookFormat { Xls, Xlsx };

// By content, not by name: a zip package is .xlsx/.xlsm, anything else .xls.
TWorkbookFormat WorkbookFormatOf(const std::string& fileName);
// The facade for that format.
std::unique_ptr<TExcelFile> CreateFacadeFor(TWorkbookFormat format);

class TWorkbookFile final : public TExcelFile {
 public:
  void PutCellValue(int row, int column, const TVariant& value) override { Inner().PutCellValue(row, column, value); }
  int DefinedNameCount() override { return Inner().DefinedNameCount(); }
  std::u16string DefinedNameText(int index) override { return Inner().DefinedNameText(index); }
  int DefinedNameFirstRow(int index) override { return Inner().DefinedNameFirstRow(index); }
  int DefinedNameLastRow(int index) override { return Inner().DefinedNameLastRow(index); }
  int DefinedNameFirstColumn(int index) override { return Inner().DefinedNameFirstColumn(index); }
  int DefinedNameLastColumn(int index) override { return Inner().DefinedNameLastColumn(index); }
  int DefinedNameSheet(int index) override { return Inner().DefinedNameSheet(index); }
  void SelectSheet(int sheet) override { Inner().SelectSheet(sheet); }
  void CreateWorkbook() override { created_ = true; }
  void ReleaseWorkbook() override;
  void LoadFromFile(const std::string& fileName) override;
  void SaveToFile(const std::string& fileName) override { Inner().SaveToFile(fileName); }
  std::u16string CellCommentText(int row, int column) override { return Inner().CellCommentText(row, column); }
  std::u16string SheetName(int sheet) override { return Inner().SheetName(sheet); }
  int SheetLastRow() override { return Inner().SheetLastRow(); }
  std::vector<TFilledCell> FilledCells(int firstRow, int firstColumn, int lastColumn) override {
    return Inner().FilledCells(firstRow, firstColumn, lastColumn);
  }

  // The facade the load chose; null before.
  TExcelFile* Loaded() const { return inner_.get(); }

 private:
  TExcelFile& Inner() const;

  std::unique_ptr<TExcelFile> inner_;
  bool created_ = false;
};

}  // namespace nuv2xls
