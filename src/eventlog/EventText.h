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

// A fixed-size field cut at its first NUL (or at its end).
inline std::string_view FieldText(const void* field, size_t size) {
  const char* p = static_cast<const char*>(field);
  size_t n = 0;
  while (n < size && p[n] != '\0') ++n;
  return {p, n};
}

} // namespace nuv2xls
