// The key=value text that the server gives for a status class or point.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

class ClassData {
 public:
  ClassData() = default;
  explicit ClassData(std::string_view text) { SetText(text); }

  // Replaces the contents; lines end at CR LF, a lone CR or a lone LF. The
  // same text again (a point's data asked for every event) changes nothing.
  void SetText(std::string_view text);
  void Clear() {
    text_.clear();
    lines_.clear();
  }
  bool Empty() const { return lines_.empty(); }

  // The value after the first "=" of the first line whose key matches without
  // regard to letter case; the empty text when no line matches.
  std::string Value(std::string_view key) const;
  // Value(key) as a decimal integer; def when missing or not a number.
  int IntValue(std::string_view key, int def = 0) const;

 private:
  std::string text_;  // what lines_ were cut from
  std::vector<std::string> lines_;
};

}  // namespace nuv2xls
