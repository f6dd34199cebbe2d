/*
 * Collects a sheet's notes by cell from the comment parts its relationships point to. The
 * constructor scans each such part with the handler for its kind, and the shared base turns the
 * events into map entries. A start tag opens a note, character data is gathered while inText_ is
 * set, and the note's end tag stores it. Lookups afterwards only read the map.
 */
#include "xlsx/SheetComments.h"

#include <optional>

#include "xlsx/CellRef.h"
#include "xlsx/Relationships.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/ZipPackage.h"

namespace nuv2xls {

namespace {

constexpr std::string_view kThreadedNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";

using TTexts = std::map<std::pair<int, int>, std::string>;

// What both kinds of note share: the cell a note is on, and its text
// gathered from the elements that hold it.
class TNoteHandler : public TXmlHandler {
 public:
  explicit TNoteHandler(TTexts& texts) : texts_(texts) {}
  void Text(std::string_view text) override {
    if (inText_) text_ += text;
  }

 protected:
  // A null or unparsable ref leaves cell_ empty, and both handlers then gather no text and store
  // nothing for that note.
  void BeginNote(const char* ref) {
    cell_ = ref ? ParseCellRef(ref) : std::nullopt;
    text_.clear();
  }
  void EndNote() {
    // emplace keeps the first note when a cell occurs twice.
    if (cell_) texts_.emplace(std::make_pair(cell_->Row, cell_->Column), text_);
    cell_.reset();
  }

  std::optional<TCellPos> cell_;
  bool inText_ = false;

 private:
  TTexts& texts_;
  std::string text_;
};

// <comment ref="B5"><text><r><t>..</t></r><rPh>..</rPh></text></comment>:
// the text runs, without the phonetic ones.
class TLegacyHandler final : public TNoteHandler {
 public:
  using TNoteHandler::TNoteHandler;
  void Start(const TXmlTag& tag) override {
    if (tag.Ns != kMainNs) return;
    if (tag.Name == "comment") BeginNote(tag.Attribute("ref"));
    if (tag.Name == "rPh") ++phonetic_;
    // A t element inside rPh holds a reading aid, not the note's own words, so the counter shuts
    // it out.
    if (tag.Name == "t" && cell_ && phonetic_ == 0) inText_ = true;
  }
  void End(const TXmlTag& tag) override {
    if (tag.Ns != kMainNs) return;
    if (tag.Name == "t") inText_ = false;
    if (tag.Name == "rPh") --phonetic_;
    if (tag.Name == "comment") EndNote();
  }

 private:
  int phonetic_ = 0;
};

// <threadedComment ref="B5" id=".." [parentId=".."]><text>..</text>: the
// first comment of each thread (the replies name a parent).
class TThreadedHandler final : public TNoteHandler {
 public:
  using TNoteHandler::TNoteHandler;
  void Start(const TXmlTag& tag) override {
    if (tag.Ns != kThreadedNs) return;
    // A reply is begun without a cell, which drops it whole.
    if (tag.Name == "threadedComment") BeginNote(tag.Attribute("parentId") ? nullptr : tag.Attribute("ref"));
    if (tag.Name == "text" && cell_) inText_ = true;
  }
  void End(const TXmlTag& tag) override {
    if (tag.Ns != kThreadedNs) return;
    if (tag.Name == "text") inText_ = false;
    if (tag.Name == "threadedComment") EndNote();
  }
};

}  // namespace

TSheetComments::TSheetComments(const TZipPackage& package, const std::string& sheetPart) {
  const TRelationships rels = ReadRelationships(package, sheetPart);
  // Kept apart from texts_ so that the merge below does not depend on the order of the
  // relationships.
  TTexts threaded;
  for (const TRelationship& r : rels.Items) {
    if (r.Target.empty() || !package.Has(r.Target)) continue;
    const std::string_view type(r.Type);
    if (type.ends_with("/comments")) {
      TLegacyHandler handler(texts_);
      ScanXml(package.Read(r.Target), package.FileName(), r.Target, handler);
    } else if (type.ends_with("/threadedComment")) {
      TThreadedHandler handler(threaded);
      ScanXml(package.Read(r.Target), package.FileName(), r.Target, handler);
    }
  }
  // Assignment overwrites, so the threaded text wins in a cell that has both kinds; Excel stores a
  // placeholder note beside a thread.
  for (auto& [cell, text] : threaded) texts_[cell] = std::move(text);
}

std::string TSheetComments::Text(int row, int column) const {
  // A cell without a note and one with an empty note both give an empty string.
  const auto at = texts_.find({row, column});
  return at == texts_.end() ? std::string() : at->second;
}

}  // namespace nuv2xls
