/*
 * Escapes text for a part and finds byte positions inside a raw tag. AppendEscaped walks the text
 * one code point at a time through DecodeUtf8. The tag functions rest on TagQualifiedName, expect
 * a start tag from its '<', and return views into it or offsets relative to it, so a caller adds
 * the tag's own position to reach the part.
 */
#include "xlsx/XmlText.h"

#include <cstdint>

namespace nuv2xls {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The code point of the UTF-8 sequence at text[at], its length in length;
// -1 when the bytes are no valid sequence.
int32_t DecodeUtf8(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Stays 1 on failure, so the caller skips one byte and tries again at the next: a text ending in
  // E2 82 gives two U+FFFD.
  length = 1;
  if (lead < 0x80) return lead;
  int32_t cp;
  size_t extra;
  if ((lead & 0xE0) == 0xC0)
    cp = lead & 0x1F, extra = 1;
  else if ((lead & 0xF0) == 0xE0)
    cp = lead & 0x0F, extra = 2;
  else if ((lead & 0xF8) == 0xF0)
    cp = lead & 0x07, extra = 3;
  else
    return -1;
  if (at + extra >= text.size()) return -1;
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // The least value for each count of continuation bytes; a smaller one is an overlong form. E2 82
  // AC builds 0x02, 0x82, 0x20AC, which is above 0x800, while C0 80 builds 0, below 0x80, and is
  // refused.
  static const int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  length = extra + 1;
  return cp;
}

void AppendHexEscape(std::string& out, int32_t cp) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // Four digits, highest first: 0x0B gives "_x000B_". The caller passes nothing above 0xFFFF,
  // which is all that fits.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  out += '_';
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view utf8, bool attribute) {
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    const int32_t cp = DecodeUtf8(utf8, i, length);
    const char c = utf8[i];
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (c == '\r' || (attribute && (c == '\n' || c == '\t'))) {
      // A parser turns a literal CR into a line feed, and a tab or line feed in an attribute into
      // a space; as references such as "&#13;" they survive.
      out += "&#" + std::to_string(static_cast<int>(c)) + ";";
    } else if ((cp < 0x20 && c != '\t' && c != '\n') || cp == 0xFFFE || cp == 0xFFFF) {
      AppendHexEscape(out, cp);
    } else {
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
}

std::string_view TagQualifiedName(std::string_view tag) {
  size_t end = 1;
  while (end < tag.size() && !IsBlank(tag[end]) && tag[end] != '>' && tag[end] != '/') ++end;
  return tag.substr(1, end - 1);
}

std::string_view TagPrefix(std::string_view tag) {
  const std::string_view name = TagQualifiedName(tag);
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon + 1);
}

size_t AttributeInsertPoint(std::string_view tag) { return 1 + TagQualifiedName(tag).size(); }

std::optional<TAttributeSpan> FindAttribute(std::string_view tag, std::string_view qualifiedName) {
  size_t at = AttributeInsertPoint(tag);
  while (at < tag.size()) {
    // For <c r="A1"> the blank is at 2 and the value runs from 6 to 8, so the span is {2, 9, 6,
    // 8}; cutting 2 to 9 leaves <c>.
    const size_t blank = at;
    while (at < tag.size() && IsBlank(tag[at])) ++at;
    if (at >= tag.size() || tag[at] == '>' || tag[at] == '/') return std::nullopt;
    const size_t nameBegin = at;
    while (at < tag.size() && tag[at] != '=' && !IsBlank(tag[at])) ++at;
    const std::string_view name = tag.substr(nameBegin, at - nameBegin);
    while (at < tag.size() && tag[at] != '"' && tag[at] != '\'') ++at;
    if (at >= tag.size()) return std::nullopt;
    const char quote = tag[at];
    const size_t valueBegin = ++at;
    while (at < tag.size() && tag[at] != quote) ++at;
    if (at >= tag.size()) return std::nullopt;
    const size_t valueEnd = at++;
    if (name == qualifiedName) return TAttributeSpan{blank, at, valueBegin, valueEnd};
  }
  return std::nullopt;
}

}  // namespace nuv2xls
