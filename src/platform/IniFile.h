// INI files with the Windows profile rules: section and key names compared
// without regard to letter case, values trimmed of blanks and of one pair of
// enclosing quotes, the first occurrence of a section or key winning.
// Files are read as UTF-8 when valid, else as cp1251; they are written as UTF-8,
// with their comment lines (";") where they stood.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

class TIniFile {
 public:
  TIniFile() = default;
  // Reads the file; a missing or unreadable file gives an empty INI.
  static TIniFile Load(const std::string& path);
  static TIniFile Parse(std::string_view utf8Text);

  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal, or hexadecimal after "$" or "0x"; anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void EraseSection(std::string_view section);

  std::string Text() const;
  // Writes the whole file; returns false when it cannot be written.
  bool Save(const std::string& path) const;

 private:
  struct TEntry {
    std::string Key, Value;
    bool Comment = false;  // a comment line, whole in Key
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };
  const TSection* Find(std::string_view section) const;
  TSection& FindOrAdd(std::string_view section);
  std::vector<TSection> sections_;
  std::vector<TEntry> head_;  // comment lines before the first section
};

// Case-insensitive comparison of ASCII and Cyrillic (UTF-8) names.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nuv2xls
