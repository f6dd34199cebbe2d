// Text written into parts (escaped, valid XML 1.0) and places inside a tag
// the parser has already checked: its qualified name and an attribute's value.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuv2xls {

// UTF-8 text as element content (attribute = true: as an attribute value).
// Characters XML 1.0 cannot hold become "_xHHHH_" as spreadsheet text writes
// them; invalid UTF-8 becomes U+FFFD.
void AppendEscaped(std::string& out, std::string_view utf8, bool attribute = false);

// The qualified name at the start of a tag ("x:row" of "<x:row r="1">").
std::string_view TagQualifiedName(std::string_view tag);
// "x:" of "<x:row ...>", empty without a prefix.
std::string_view TagPrefix(std::string_view tag);

// Where an attribute lies in a tag: from the blank before its name to the
// closing quote, and its value's bytes (both relative to the tag).
struct TAttributeSpan {
  size_t Begin = 0, End = 0;
  size_t ValueBegin = 0, ValueEnd = 0;
};
// The attribute of that qualified name in a well-formed start tag.
std::optional<TAttributeSpan> FindAttribute(std::string_view tag, std::string_view qualifiedName);
// Where new attributes go in a start tag: just after its name.
size_t AttributeInsertPoint(std::string_view tag);

}  // namespace nuv2xls
