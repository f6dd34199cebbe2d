// The workbook part (xl/workbook.xml): its sheets in tab order, its defined
// names in file order, the active tab, and where its calculation settings lie
// so that a report can be set to recalculate when opened.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace nuv2xls {

class TZipPackage;

enum class TXlsxSheetKind { Worksheet, Chartsheet, Other };

struct TXlsxSheet {
  std::string Name;
  std::string SheetId;
  std::string PartName;  // "" when its relationship is missing
  TXlsxSheetKind Kind = TXlsxSheetKind::Other;
};

struct TXlsxDefinedName {
  std::string Name;  // UTF-8
  std::string Text;  // what it refers to, as written
};

class TWorkbookPart {
 public:
  TWorkbookPart(const TZipPackage& package, const std::string& partName);

  const std::string& PartName() const { return partName_; }
  const std::vector<TXlsxSheet>& Sheets() const { return sheets_; }
  const std::vector<TXlsxDefinedName>& Names() const { return names_; }
  // 1-based.
  int ActiveSheet() const { return activeTab_ + 1; }
  // The part with the workbook set to recalculate every formula when opened.
  std::string WithFullCalcOnLoad() const;

 private:
  friend class TWorkbookPartHandler;
  std::string partName_;
  std::string data_;
  std::vector<TXlsxSheet> sheets_;
  std::vector<TXlsxDefinedName> names_;
  int activeTab_ = 0;
  // Where calcPr is (its start tag), or where one is to go.
  std::optional<std::pair<size_t, size_t>> calcPr_;
  size_t calcPrInsertAt_ = 0;
  std::string prefix_;  // of the workbook element, for an element written anew
};

}  // namespace nuv2xls
