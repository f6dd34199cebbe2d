/*
 * Picks a facade by the file's content at load time and passes later calls on to it.
 */
#include "xlsx/WorkbookFile.h"

#include "xls/XLSFile.h"
#include "xlsx/XLSXFile.h"
#include "xlsx/XlsxError.h"

namespace nuv2xls {

TWorkbookFormat WorkbookFormatOf(const std::string& fileName) {
  return IsZipPackageFile(fileName) ? TWorkbookFormat::Xlsx : TWorkbookFormat::Xls;
}

std::unique_ptr<TExcelFile> CreateFacadeFor(TWorkbookFormat format) {
  if (format == TWorkbookFormat::Xlsx) return std::make_unique<TXLSXFile>();
  return std::make_unique<TXLSFile>();
}

TExcelFile& TWorkbookFile::Inner() const {
  if (!inner_) throw EXlsxError("The workbook has not been loaded");
  return *inner_;
}

void TWorkbookFile::ReleaseWorkbook() {
  if (inner_) inner_->ReleaseWorkbook();
  created_ = false;
}

// The facade of an earlier load is released and replaced. The new one gets its own CreateWorkbook
// first, because the .xlsx facade refuses to load without it.
void TWorkbookFile::LoadFromFile(const std::string& fileName) {
  if (!created_) throw EXlsxError("The workbook has not been created");
  if (inner_) inner_->ReleaseWorkbook();
  inner_ = CreateFacadeFor(WorkbookFormatOf(fileName));
  inner_->CreateWorkbook();
  inner_->LoadFromFile(fileName);
}

}  // namespace nuv2xls
