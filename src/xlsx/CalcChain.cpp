/*
 * Scans the chain once to record the byte range and effective sheet of each entry, then copies the
 * part around the removed ranges, so the bytes that remain stay as they were. The only text added
 * is a sheet attribute on an entry that relied on one now cut out. A separate helper cuts a single
 * given range from a part.
 */
#include "xlsx/CalcChain.h"

#include <vector>

#include "xlsx/XmlScanner.h"
#include "xlsx/XmlText.h"

namespace nuv2xls {

namespace {

struct TChainEntry {
  size_t Begin, Length;
  std::string Sheet;  // explicit or carried from the entry before
  bool HasSheet;
  bool Removed;
};

// <calcChain><c r="B5" i="1"/><c r="B6"/>...: an entry without i is on the
// sheet of the entry before it.
class TChainHandler final : public TXmlHandler {
 public:
  explicit TChainHandler(const TChainCells& removed) : removed_(removed) {}
  std::vector<TChainEntry> Entries;
  void Start(const TXmlTag& tag) override {
    if (!tag.Is("c")) return;
    const char* r = tag.Attribute("r");
    const char* i = tag.Attribute("i");
    if (i) sheet_ = i;
    const bool removed = r && removed_.count({sheet_, r}) > 0;
    Entries.push_back({tag.Begin, tag.Length, sheet_, i != nullptr, removed});
  }
  void End(const TXmlTag& tag) override {
    // An end tag with bytes of its own extends the range through it; with length 0 the start tag's
    // range stands.
    if (tag.Is("c") && tag.Length != 0) Entries.back().Length = tag.Begin + tag.Length - Entries.back().Begin;
  }

 private:
  const TChainCells& removed_;
  std::string sheet_ = "1";
};

}  // namespace

std::optional<std::string> CalcChainWithout(std::string_view part, const TChainCells& removed,
                                            const std::string& fileName, const std::string& partName) {
  TChainHandler handler(removed);
  ScanXml(part, fileName, partName, handler);
  std::string out;
  out.reserve(part.size());
  // First byte of the part not yet copied; entries come in file order, so it only moves forward.
  size_t at = 0;
  bool kept = false;
  std::string lastSheet = "1";
  for (const TChainEntry& e : handler.Entries) {
    if (e.Removed) {
      out.append(part.substr(at, e.Begin - at));
      at = e.Begin + e.Length;
      continue;
    }
    kept = true;
    // The sheet an entry inherited may have come from one now removed.
    if (!e.HasSheet && e.Sheet != lastSheet) {
      // If B5 on sheet 2 is removed and B6 inherited from it, lastSheet is still 1, so B6 gets
      // i="2"; entries after it that inherit 2 need nothing.
      const std::string_view tag = part.substr(e.Begin, e.Length);
      const size_t insert = e.Begin + AttributeInsertPoint(tag);
      out.append(part.substr(at, insert - at));
      out += " i=\"";
      AppendEscaped(out, e.Sheet, true);
      out += '"';
      at = insert;
    }
    lastSheet = e.Sheet;
  }
  if (!kept) return std::nullopt;
  out.append(part.substr(at));
  return out;
}

std::string WithoutElement(std::string_view part, size_t begin, size_t length) {
  std::string out(part.substr(0, begin));
  out.append(part.substr(begin + length));
  return out;
}

}  // namespace nuv2xls
