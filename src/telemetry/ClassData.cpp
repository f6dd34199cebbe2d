/*
 * Cuts a key=value text into lines once, then answers each lookup by scanning those lines in
 * order.
 */
#include "telemetry/ClassData.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/IniFile.h"

namespace nuv2xls {

void ClassData::SetText(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  lines_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines_.emplace_back(text.substr(pos, end - pos));
    pos = end;
    // CR and LF are stepped over as one pair at most, so an empty line is kept: "a=1", CR LF, CR
    // LF, "b=2" gives three lines.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

std::string ClassData::Value(std::string_view key) const {
  for (const auto& line : lines_) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameNameIgnoringCase(std::string_view(line).substr(0, eq), key)) return line.substr(eq + 1);
  }
  return {};
}

int ClassData::IntValue(std::string_view key, int def) const {
  std::string v = Value(key);
  if (v.empty()) return def;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  // errno catches numbers too long for long long, *end catches trailing characters as in "12x",
  // and the range test guards the cast to int.
  if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX) return def;
  return static_cast<int>(n);
}

}  // namespace nuv2xls
