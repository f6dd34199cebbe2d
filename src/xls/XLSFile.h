// The workbook facade: one template opened, read and changed through the
// spreadsheet interface, and saved under a new name. All positions 1-based.
#pragma once
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "xls/ByteStream.h"
#include "xls/ExcelFile.h"
#include "xls/Ole2Directory.h"
#include "xls/Workbook.h"

namespace nuv2xls {

class EXlsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TXLSFile final : public TExcelFile {
 public:
  TXLSFile() = default;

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
  std::vector<TFilledCell> FilledCells(int firstRow, int firstColumn, int lastColumn) override;

  int ActiveSheet() const { return activeSheet_; }
  bool Modified() const { return modified_; }
  TWorkbook& Workbook() const;
  // The workbook, or null before CreateWorkbook and after ReleaseWorkbook.
  TWorkbook* Workbook(std::nothrow_t) const { return workbook_.get(); }
  // Writes the workbook into a container built from the kept image.
  void WriteTo(TByteStream& destination);

 private:
  static void CheckWrittenContainer(TByteStream& destination, std::uint64_t start,
                                    const std::vector<TOle2Directory>& entries, std::uint64_t written);
  TSheet& ActiveSheetSection() const;
  // Runs what reads the loaded file (loading, or taking a sheet kept as read
  // apart); a failure of the file's contents is told with the file's name.
  template <class TAction>
  void NamingTheFile(const TAction& action);
  const TNameRecord& NameRecord(int index) const;

  int activeSheet_ = 0;
  std::unique_ptr<TWorkbook> workbook_;
  std::vector<uint8_t> containerImage_;
  std::string fileName_;
  bool modified_ = false;
};

}  // namespace nuv2xls
