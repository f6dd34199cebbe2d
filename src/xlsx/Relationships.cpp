/*
 * Reads the relationships of a source part into a list holding, for each, the resolved part name
 * and the element's byte range. ReadRelationships derives the name of the .rels part, loads its
 * bytes and scans them with a handler that fills the list, so Begin and Length are offsets into
 * Data. Lookups walk the list in file order and return pointers into Items, valid only until that
 * vector changes.
 */
#include "xlsx/Relationships.h"

#include "xlsx/XmlScanner.h"
#include "xlsx/ZipPackage.h"

namespace nuv2xls {

namespace {

class TRelsHandler final : public TXmlHandler {
 public:
  TRelsHandler(TRelationships& rels, std::string_view source) : rels_(rels), source_(source) {}
  void Start(const TXmlTag& tag) override {
    if (!tag.Is("Relationship", kPackageRelNs)) return;
    const char* id = tag.Attribute("Id");
    const char* type = tag.Attribute("Type");
    const char* target = tag.Attribute("Target");
    const char* mode = tag.Attribute("TargetMode");
    if (!id || !type || !target) return;
    // An external target names no part of the package, so it is not resolved and stays empty.
    const bool external = mode && std::string_view(mode) == "External";
    rels_.Items.push_back({id, type, external ? std::string() : ResolvePartName(source_, target), tag.Begin, 0});
    // Nonzero marks an item still waiting for its end. An element skipped above leaves this at 0,
    // so its end cannot alter the item before it.
    pending_ = tag.Length;
  }
  void End(const TXmlTag& tag) override {
    if (!tag.Is("Relationship", kPackageRelNs) || rels_.Items.empty() || pending_ == 0) return;
    TRelationship& last = rels_.Items.back();
    last.Length = tag.Begin + tag.Length - last.Begin;
    pending_ = 0;
  }

 private:
  TRelationships& rels_;
  std::string_view source_;
  size_t pending_ = 0;
};

}  // namespace

const TRelationship* TRelationships::ById(std::string_view id) const {
  for (const TRelationship& r : Items)
    if (r.Id == id) return &r;
  return nullptr;
}

const TRelationship* TRelationships::ByType(std::string_view typeTail) const {
  for (const TRelationship& r : Items) {
    const std::string_view type(r.Type);
    // The slash test keeps the tail "comments" from matching a type ending in "xcomments"; the
    // strict size test guarantees a character before the tail.
    if (type.size() > typeTail.size() && type.substr(type.size() - typeTail.size()) == typeTail &&
        type[type.size() - typeTail.size() - 1] == '/')
      return &r;
  }
  return nullptr;
}

std::string RelationshipsPartOf(std::string_view sourcePart) {
  const size_t slash = sourcePart.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view{} : sourcePart.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? sourcePart : sourcePart.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::string ResolvePartName(std::string_view sourcePart, std::string_view target) {
  std::vector<std::string> segments;
  // A leading slash counts from the package root, so the source's folder is left out.
  if (!target.empty() && target.front() == '/') {
    target.remove_prefix(1);
  } else {
    size_t from = 0;
    // Takes the folders only, not the file name: xl/worksheets/sheet1.xml gives xl and worksheets,
    // and the target ../comments1.xml then drops worksheets, giving xl/comments1.xml.
    for (size_t slash; (slash = sourcePart.find('/', from)) != std::string_view::npos; from = slash + 1)
      segments.emplace_back(sourcePart.substr(from, slash - from));
  }
  size_t from = 0;
  while (from <= target.size()) {
    size_t to = target.find('/', from);
    if (to == std::string_view::npos) to = target.size();
    const std::string_view segment = target.substr(from, to - from);
    if (segment == "..") {
      if (segments.empty()) return {};
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.emplace_back(segment);
    }
    from = to + 1;
  }
  std::string name;
  for (const std::string& s : segments) name += (name.empty() ? "" : "/") + s;
  return name;
}

TRelationships ReadRelationships(const TZipPackage& package, std::string_view sourcePart) {
  TRelationships rels;
  const std::string part = RelationshipsPartOf(sourcePart);
  if (!package.Has(part)) return rels;
  rels.PartName = package.EntryName(*package.Find(part));
  rels.Data = package.Read(part);
  TRelsHandler handler(rels, sourcePart);
  ScanXml(rels.Data, package.FileName(), rels.PartName, handler);
  return rels;
}

}  // namespace nuv2xls
