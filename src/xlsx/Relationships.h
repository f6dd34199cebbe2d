// The relationship parts of a package (_rels/*.rels): which part a source
// part points to, by id and by type.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

class TZipPackage;

struct TRelationship {
  std::string Id, Type, Target;  // Target: the part name it resolves to, "" for an external target
  size_t Begin = 0, Length = 0;  // the element's bytes in the .rels part
};

struct TRelationships {
  std::string PartName;  // the .rels part ("" when the source part has none)
  std::string Data;      // its bytes
  std::vector<TRelationship> Items;

  const TRelationship* ById(std::string_view id) const;
  // The first relationship whose type ends with "/" + typeTail.
  const TRelationship* ByType(std::string_view typeTail) const;
};

// "xl/_rels/workbook.xml.rels" of "xl/workbook.xml"; "_rels/.rels" of "".
std::string RelationshipsPartOf(std::string_view sourcePart);
// A target resolved against the source part's folder ("../x" steps up); ""
// when it leaves the package.
std::string ResolvePartName(std::string_view sourcePart, std::string_view target);
// The relationships of a source part; none when it has no .rels part.
TRelationships ReadRelationships(const TZipPackage& package, std::string_view sourcePart);

}  // namespace nuv2xls
