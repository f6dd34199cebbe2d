// The workbook facade over an .xlsx/.xlsm package: the same operations as the
// .xls facade, 1-based. Cells set are kept as writes per sheet and spliced
// into their sheet parts at the save; every other part is copied as read.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xls/ExcelFile.h"
#include "xlsx/CellRef.h"
#include "xlsx/SheetComments.h"
#include "xlsx/SheetSplicer.h"
#include "xlsx/WorkbookPart.h"
#include "xlsx/ZipPackage.h"

namespace nuv2xls {

class TXLSXFile final : public TExcelFile {
 public:
  TXLSXFile() = default;
  explicit TXLSXFile(const TZipLimits& limits) : limits_(limits) {}

  void PutCellValue(int row, int column, const TVariant& value) override;
  int DefinedNameCount() override;
  std::u16string DefinedNameText(int index) override;
  int DefinedNameFirstRow(int index) override;
  int DefinedNameLastRow(int index) override;
  int DefinedNameFirstColumn(int index) override;
  int DefinedNameLastColumn(int index) override;
  int DefinedNameSheet(int index) override;
  void SelectSheet(int sheet) override { activeSheet_ = sheet; }
  void CreateWorkbook() override;
  void ReleaseWorkbook() override;
  void LoadFromFile(const std::string& fileName) override;
  void SaveToFile(const std::string& fileName) override;
  std::u16string CellCommentText(int row, int column) override;
  std::u16string SheetName(int sheet) override;
  int SheetLastRow() override { return kXlsxLastRow; }
  // As the template reads: the cells set since the load are not among them.
  std::vector<TFilledCell> FilledCells(int firstRow, int firstColumn, int lastColumn) override;

  int ActiveSheet() const { return activeSheet_; }
  bool Modified() const { return modified_; }
  int SheetCount() const;
  TXlsxSheetKind SheetKind(int sheet) const;
  // The notes of a sheet (1-based), read at the first use.
  const TSheetComments& Comments(int sheet);
  const TZipPackage& Package() const;
  const std::vector<TXlsxDefinedName>& Names() const;

 private:
  struct TBook {
    std::unique_ptr<TZipPackage> Package;
    std::unique_ptr<TWorkbookPart> Workbook;
    std::vector<std::optional<TNameReference>> References;
    std::vector<int> ReferenceSheets;  // 1-based, 0 for none
    std::map<int, TSheetComments> Comments;
    std::map<int, std::vector<TCellWrite>> Writes;  // by sheet, in the order set
  };
  TBook& Book() const;
  const TXlsxSheet& ActiveWorksheetOrNull(bool& worksheet) const;
  const TNameReference* Reference(int index) const;
  void CheckNameIndex(int index) const;
  TPartChanges Changes() const;

  TZipLimits limits_;
  std::unique_ptr<TBook> book_;
  bool created_ = false;
  int activeSheet_ = 0;
  bool modified_ = false;
};

// Whether a file holds a zip archive (an .xlsx/.xlsm package) by its first bytes.
bool IsZipPackageFile(const std::string& fileName);

}  // namespace nuv2xls
