/*
 * Parses INI text into an ordered list of sections, each with its entries and comment lines in
 * file order, and turns that list back into text. Reads go through Find, and Parse and the writers
 * through FindOrAdd, so a name matches in any letter case and no section is stored twice. Values
 * are kept with their quotes; Value strips them on the way out, and the typed readers build on it.
 * Edits stay in memory until Save.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lower-cases Latin A-Z and the Cyrillic capitals; those from U+0400 to U+040F lie 80 below their
// small letters, so U+0401 becomes U+0451.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 32);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 80);
  return c;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // In UTF-8 a capital and its small letter take equally many bytes in both alphabets, so texts of
  // different length cannot match and need no conversion.
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  std::u16string wa = Utf8ToUtf16(a), wb = Utf8ToUtf16(b);
  if (wa.size() != wb.size()) return false;
  for (size_t i = 0; i < wa.size(); ++i)
    if (FoldCase(wa[i]) != FoldCase(wb[i])) return false;
  return true;
}

TIniFile TIniFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(DecodeWindowsText(bytes));
}

TIniFile TIniFile::Parse(std::string_view text) {
  TIniFile ini;
  TSection* current = nullptr;
  size_t pos = 0;
  while (pos <= text.size()) {
    // A CR LF pair yields an extra empty line, which is skipped below.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    // Comment lines are kept where they stand, so that a file saved over keeps them.
    if (line.front() == ';') {
      (current ? current->Entries : ini.head_).push_back({std::string(line), "", true});
      continue;
    }
    if (line.front() == '[') {
      size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name: "[Main" gives Main. Text after
      // the bracket is ignored.
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      // Adding a section may move the others in memory, so current must be set anew here and not
      // kept across the call. A repeated header continues the first section of that name.
      current = &ini.FindOrAdd(name);
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(line.substr(eq + 1));
    if (key.empty()) continue;
    bool known = false;
    for (const auto& e : current->Entries)
      if (!e.Comment && SameNameIgnoringCase(e.Key, key)) {
        known = true;
        break;
      }
    if (!known) current->Entries.push_back({std::string(key), std::string(value)});
  }
  return ini;
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
  for (const auto& s : sections_)
    if (SameNameIgnoringCase(s.Name, section)) return &s;
  return nullptr;
}

TIniFile::TSection& TIniFile::FindOrAdd(std::string_view section) {
  for (auto& s : sections_)
    if (SameNameIgnoringCase(s.Name, section)) return s;
  sections_.push_back({std::string(section), {}});
  return sections_.back();
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.Name);
  return names;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(section))
    for (const auto& e : s->Entries)
      if (!e.Comment) keys.push_back(e.Key);
  return keys;
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const {
  const TSection* s = Find(section);
  if (!s) return std::nullopt;
  for (const auto& e : s->Entries) {
    if (e.Comment || !SameNameIgnoringCase(e.Key, key)) continue;
    std::string_view v = e.Value;
    // The length check keeps a lone quote character from being taken for a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = Value(section, key);
  return v ? *v : std::string(def);
}

// For example, "-$1F" notes the sign, skips two characters, reads 1F as 31 and returns -31; "12
// km" stops at the blank and gives the default.
int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  auto v = Value(section, key);
  if (!v || v->empty()) return def;
  std::string text = *v;
  int base = 10;
  size_t start = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    start = 1;
  }
  if (text.compare(start, 1, "$") == 0) {
    base = 16;
    start += 1;
  } else if (text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0) {
    base = 16;
    start += 2;
  }
  if (start >= text.size()) return def;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(text.c_str() + start, &end, base);
  // A second sign is refused here because strtoll would accept it, as in "+-5". The range check
  // below covers values that fit long long but not int.
  if (errno != 0 || *end != '\0' || text[start] == '-' || text[start] == '+') return def;
  if (negative) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int>(n);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any nonzero number is true; a word such as "yes" is no number and gives the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  TSection& s = FindOrAdd(section);
  for (auto& e : s.Entries)
    if (!e.Comment && SameNameIgnoringCase(e.Key, key)) {
      // The entry keeps its place and the spelling of its key.
      e.Value = std::string(value);
      return;
    }
  s.Entries.push_back({std::string(key), std::string(value)});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (SameNameIgnoringCase(it->Name, section)) {
      // Erasing invalidates the iterator, so the loop must end here; one match is enough, since
      // section names are unique. The section's comments go with it.
      sections_.erase(it);
      return;
    }
}

std::string TIniFile::Text() const {
  std::ostringstream out;
  for (const auto& e : head_) out << e.Key << "\r\n";
  bool first = true;
  for (const auto& s : sections_) {
    if (!first) out << "\r\n";
    first = false;
    out << '[' << s.Name << "]\r\n";
    for (const auto& e : s.Entries) {
      if (e.Comment)
        out << e.Key << "\r\n";
      else
        out << e.Key << '=' << e.Value << "\r\n";
    }
  }
  return out.str();
}

bool TIniFile::Save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << Text();
  // Flushing first lets a failed write show in the result.
  return static_cast<bool>(out.flush());
}

}  // namespace nuv2xls
