// Small text helpers shared by the event rendering and the filter.
#pragma once
#include <string>
#include <string_view>

namespace nuv2xls {

inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// Without trailing blanks and control characters.
inline std::string TrimRight(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Without leading and trailing blanks and control characters.
inline std::string Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

// At most maxChars characters of a UTF-8 text: names are limited in
// characters, as they were in a one-byte code page, not in bytes.
inline std::string_view Utf8CharPrefix(std::string_view s, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == maxChars) return s.substr(0, i);
    ++chars;
  }
  return s;
}

// Room for maxChars characters of UTF-8 and the NUL, as a buffer size for the link.
constexpr int Utf8BufferSize(size_t maxChars) { return static_cast<int>(maxChars * 4 + 1); }

// A fixed-size field cut at its first NUL (or at its end).
inline std::string_view FieldText(const void* field, size_t size) {
  const char* p = static_cast<const char*>(field);
  size_t n = 0;
  while (n < size && p[n] != '\0') ++n;
  return {p, n};
}

}  // namespace nuv2xls
