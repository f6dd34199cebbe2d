/*
 * Lists the non-empty cells of a sheet from a given row down, within a range of columns, as UTF-16
 * text. ReadFilledCells runs two scans: TSharedStrings collects the string table, then TCellValues
 * goes through the sheet and resolves string indexes against it as each cell closes. The table
 * must therefore be complete before the sheet is read.
 */
#include "xlsx/SheetValues.h"

#include <cstdlib>
#include <optional>

#include "platform/Encoding.h"
#include "xlsx/CellRef.h"
#include "xlsx/Relationships.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/ZipPackage.h"

namespace nuv2xls {

namespace {

// <si><t>..</t></si> or <si><r><t>..</t></r><rPh>..</rPh></si>: the runs.
class TSharedStrings final : public TXmlHandler {
 public:
  std::vector<std::string> Items;
  void Start(const TXmlTag& tag) override {
    if (tag.Ns != kMainNs) return;
    // One item for each si, even when it has no text, since cells refer to strings by their
    // position.
    if (tag.Name == "si") Items.emplace_back();
    // Phonetic runs hold reading aids, not cell text, so a t inside them is passed over.
    if (tag.Name == "rPh") ++phonetic_;
    if (tag.Name == "t" && phonetic_ == 0 && !Items.empty()) inText_ = true;
  }
  void End(const TXmlTag& tag) override {
    if (tag.Ns != kMainNs) return;
    if (tag.Name == "t") inText_ = false;
    if (tag.Name == "rPh") --phonetic_;
  }
  void Text(std::string_view text) override {
    if (inText_) Items.back() += text;
  }

 private:
  bool inText_ = false;
  int phonetic_ = 0;
};

class TCellValues final : public TXmlHandler {
 public:
  TCellValues(const std::vector<std::string>& strings, int firstRow, int firstColumn, int lastColumn)
      : strings_(strings), firstRow_(firstRow), firstColumn_(firstColumn), lastColumn_(lastColumn) {}
  std::vector<TFilledCell> Cells;

  void Start(const TXmlTag& tag) override {
    if (tag.Ns != kMainNs) return;
    if (tag.Name == "row") {
      const char* r = tag.Attribute("r");
      row_ = r ? std::atoi(r) : row_ + 1;
      column_ = 0;
    } else if (tag.Name == "c") {
      const char* r = tag.Attribute("r");
      const auto cell = r ? ParseCellRef(r) : std::nullopt;
      column_ = cell ? cell->Column : column_ + 1;
      const char* t = tag.Attribute("t");
      type_ = t ? t : "";
      text_.clear();
      // The columns are inclusive at both ends, and there is no last row.
      wanted_ = row_ >= firstRow_ && column_ >= firstColumn_ && column_ <= lastColumn_;
    } else if ((tag.Name == "v" || tag.Name == "t") && wanted_) {
      inValue_ = true;
    }
  }
  void End(const TXmlTag& tag) override {
    if (tag.Ns != kMainNs) return;
    // Takes in v, which also holds a formula's stored result, and the t of an inline string.
    if (tag.Name == "v" || tag.Name == "t") inValue_ = false;
    if (tag.Name != "c" || !wanted_) return;
    wanted_ = false;
    std::string text = text_;
    // For type "s" the value is an index: "2" gives the third string. An index past the table
    // gives an empty text, and so no cell.
    if (type_ == "s") {
      const size_t index = static_cast<size_t>(std::strtoul(text_.c_str(), nullptr, 10));
      text = index < strings_.size() ? strings_[index] : std::string();
    }
    if (!text.empty()) Cells.push_back({row_, column_, Utf8ToUtf16(text)});
  }
  void Text(std::string_view text) override {
    if (inValue_) text_ += text;
  }

 private:
  const std::vector<std::string>& strings_;
  int firstRow_, firstColumn_, lastColumn_;
  int row_ = 0, column_ = 0;
  std::string type_, text_;
  bool wanted_ = false, inValue_ = false;
};

}  // namespace

std::vector<TFilledCell> ReadFilledCells(const TZipPackage& package, const std::string& workbookPart,
                                         const std::string& sheetPart, int firstRow, int firstColumn, int lastColumn) {
  // Without a string table this stays empty, and cells that refer to shared strings are left out.
  // It must outlive values, which holds a reference to its items.
  TSharedStrings strings;
  const TRelationships rels = ReadRelationships(package, workbookPart);
  if (const TRelationship* sst = rels.ByType("sharedStrings"); sst && !sst->Target.empty() && package.Has(sst->Target))
    ScanXml(package.Read(sst->Target), package.FileName(), sst->Target, strings);
  TCellValues values(strings.Items, firstRow, firstColumn, lastColumn);
  ScanXml(package.Read(sheetPart), package.FileName(), sheetPart, values);
  return std::move(values.Cells);
}

}  // namespace nuv2xls
