/*
 * Reads the workbook part in one scan and keeps its bytes, with the offsets needed to change one
 * setting in them. The constructor fills data_ before TWorkbookPartHandler runs, because the
 * handler cuts tags out of it by offset. WithFullCalcOnLoad later uses the same offsets to build a
 * changed copy, so data_ must stay as it was scanned.
 */
#include "xlsx/WorkbookPart.h"

#include <array>

#include "xlsx/Relationships.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/XmlText.h"
#include "xlsx/ZipPackage.h"

namespace nuv2xls {

namespace {

// The workbook's children that follow calcPr, in the order the schema gives.
constexpr std::array<std::string_view, 10> kAfterCalcPr = {
    "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
    "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst",     "workbook"};

// Only the last segment of the type counts, so its transitional and strict forms read alike.
TXlsxSheetKind KindOfRelationship(std::string_view type) {
  const size_t slash = type.rfind('/');
  const std::string_view tail = slash == std::string_view::npos ? type : type.substr(slash + 1);
  if (tail == "worksheet") return TXlsxSheetKind::Worksheet;
  if (tail == "chartsheet") return TXlsxSheetKind::Chartsheet;
  return TXlsxSheetKind::Other;
}

}  // namespace

class TWorkbookPartHandler final : public TXmlHandler {
 public:
  TWorkbookPartHandler(TWorkbookPart& part, const TRelationships& rels) : part_(part), rels_(rels) {}

  void Start(const TXmlTag& tag) override {
    ++depth_;
    if (tag.Ns != kMainNs) return;
    const std::string_view raw(part_.data_.data() + tag.Begin, tag.Length);
    if (depth_ == 1 && tag.Name == "workbook") part_.prefix_ = std::string(TagPrefix(raw));
    if (depth_ == 2) NoteChild(tag, raw);
    if (tag.Name == "sheet" && depth_ == 3) AddSheet(tag);
    if (tag.Name == "workbookView" && depth_ == 3 && !viewSeen_) {
      viewSeen_ = true;
      // Only the first view counts. A negative tab becomes 0 here, and one past the last sheet
      // becomes 0 in the constructor, once the sheets are known.
      if (const char* active = tag.Attribute("activeTab")) part_.activeTab_ = std::max(0, std::atoi(active));
    }
    if (tag.Name == "definedName" && depth_ == 3) {
      const char* name = tag.Attribute("name");
      part_.names_.push_back({name ? name : "", {}});
      inName_ = true;
    }
  }
  void End(const TXmlTag& tag) override {
    --depth_;
    if (tag.Is("definedName")) inName_ = false;
    // No calcPr and no child that follows it was met, so a new one goes just before the workbook's
    // end tag.
    if (depth_ == 0 && !calcPrPlaced_) part_.calcPrInsertAt_ = tag.Begin;
  }
  void Text(std::string_view text) override {
    if (inName_) part_.names_.back().Text += text;
  }

 private:
  // Finds calcPr or, failing that, the first child that must come after it, since the schema fixes
  // the order. With sheets, definedNames and extLst, the place is the start of extLst. The test
  // for calcPr comes first, so one that stands later than it should is still found.
  void NoteChild(const TXmlTag& tag, std::string_view) {
    if (tag.Name == "calcPr") {
      part_.calcPr_ = {tag.Begin, tag.Length};
      calcPrPlaced_ = true;
      return;
    }
    if (calcPrPlaced_) return;
    for (std::string_view after : kAfterCalcPr)
      if (tag.Name == after) {
        part_.calcPrInsertAt_ = tag.Begin;
        calcPrPlaced_ = true;
        return;
      }
  }
  // A sheet whose relationship is missing is still added, so that positions in the list stay equal
  // to tab positions.
  void AddSheet(const TXmlTag& tag) {
    TXlsxSheet sheet;
    if (const char* name = tag.Attribute("name")) sheet.Name = name;
    if (const char* id = tag.Attribute("sheetId")) sheet.SheetId = id;
    if (const char* rid = tag.Attribute("id", kRelNs))
      if (const TRelationship* r = rels_.ById(rid)) {
        sheet.PartName = r->Target;
        sheet.Kind = KindOfRelationship(r->Type);
      }
    part_.sheets_.push_back(std::move(sheet));
  }

  TWorkbookPart& part_;
  const TRelationships& rels_;
  int depth_ = 0;
  bool viewSeen_ = false, inName_ = false, calcPrPlaced_ = false;
};

TWorkbookPart::TWorkbookPart(const TZipPackage& package, const std::string& partName) : partName_(partName) {
  data_ = package.Read(partName);
  const TRelationships rels = ReadRelationships(package, partName);
  TWorkbookPartHandler handler(*this, rels);
  ScanXml(data_, package.FileName(), partName, handler);
  if (activeTab_ >= static_cast<int>(sheets_.size())) activeTab_ = 0;
}

// Handles three cases: no calcPr, where a new element is put in; calcPr with the attribute, where
// only its value is replaced, so "0" becomes "1"; and calcPr without it, where the attribute is
// added. The bytes around the change are copied as they are.
std::string TWorkbookPart::WithFullCalcOnLoad() const {
  std::string out;
  out.reserve(data_.size() + 40);
  if (!calcPr_) {
    out.append(data_, 0, calcPrInsertAt_);
    out += "<" + prefix_ + "calcPr fullCalcOnLoad=\"1\"/>";
    out.append(data_, calcPrInsertAt_, std::string::npos);
    return out;
  }
  const auto [begin, length] = *calcPr_;
  const std::string_view tag(data_.data() + begin, length);
  out.append(data_, 0, begin);
  if (const auto span = FindAttribute(tag, "fullCalcOnLoad")) {
    out.append(tag.substr(0, span->ValueBegin));
    out += "1";
    out.append(tag.substr(span->ValueEnd));
  } else {
    const size_t at = AttributeInsertPoint(tag);
    out.append(tag.substr(0, at));
    out += " fullCalcOnLoad=\"1\"";
    out.append(tag.substr(at));
  }
  out.append(data_, begin + length, std::string::npos);
  return out;
}

}  // namespace nuv2xls
