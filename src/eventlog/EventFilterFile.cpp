/*
 * Loads and stores a filter's controls as an ini file, with one section for the single values and
 * a separate one for each list that has lines. Reading lays the file over the controls as they
 * stand, so absent keys leave them alone, and then derives the settings through ApplyControls.
 * Saving first brings the class checks and object patterns back into the controls, then writes
 * them into what the file already holds.
 */
#include "eventlog/EventFilterFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace nuv2xls {

namespace {

constexpr const char* kSection = "EventFilter";

// The check boxes in file order, before the two choices.
TCheckBox TEventFilterControls::*const kChecks[] = {
    &TEventFilterControls::cbStatus,      &TEventFilterControls::cbAlarm,         &TEventFilterControls::cbControl,
    &TEventFilterControls::cbAcknowledge, &TEventFilterControls::cbManualSet,     &TEventFilterControls::cbExtended,
    &TEventFilterControls::CheckBox5,     &TEventFilterControls::CheckBox6,       &TEventFilterControls::CheckBox7,
    &TEventFilterControls::CheckBox8,     &TEventFilterControls::EnableExtFilter,
};

// A decimal integer with an optional sign and nothing else.
bool ParseDecimal(const std::string& text, int& value) {
  if (text.empty()) return false;
  size_t start = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (start == text.size()) return false;
  // strtoll alone would skip leading blanks and stop at trailing text, so " 12" and "12a" have to
  // be turned away here.
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // strtoll reports overflow through errno but does not clear it on success. The range test then
  // catches values such as 99999999999, which fit long long but not int; value is left untouched
  // on failure.
  errno = 0;
  long long n = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || n < INT_MIN || n > INT_MAX) return false;
  value = static_cast<int>(n);
  return true;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter for bytes above 0x7F, since tolower is undefined for negative arguments other
  // than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string ListSection(const TMemo& memo) { return std::string(kSection) + "." + memo.Name + "_Lines"; }

void ReadCheck(const TIniFile& ini, TCheckBox& box) {
  auto v = ini.Value(kSection, box.Name + "_Checked");
  if (!v) return;
  // Any other text, such as "1", leaves the box as it was.
  if (SameAscii(*v, "True"))
    box.Checked = true;
  else if (SameAscii(*v, "False"))
    box.Checked = false;
}

void ReadChoice(const TIniFile& ini, TRadioGroup& group) {
  auto v = ini.Value(kSection, group.Name + "_ItemIndex");
  if (!v) return;
  int n = 0;
  // Unlike a check box, a choice with an unreadable number goes to 0; only an absent key keeps the
  // present one.
  group.ItemIndex = ParseDecimal(*v, n) ? n : 0;
}

// A list is read when its Count is positive. An absent item would read as
// an empty line, which is never tested: the list holds the items present,
// in their order, so that neither a huge Count nor a huge item number costs
// memory.
void ReadList(const TIniFile& ini, TMemo& memo) {
  const std::string section = ListSection(memo);
  int count = 0;
  auto v = ini.Value(section, "Count");
  if (!v || !ParseDecimal(*v, count) || count <= 0) return;
  // Sorting by number puts Item10 after Item9, whatever order the keys come in.
  std::map<int, std::string> items;
  for (const std::string& key : ini.Keys(section)) {
    // The minimum length of 5 guarantees at least one character after "Item", so digits[0] exists
    // below.
    if (key.size() < 5 || !SameAscii(key.substr(0, 4), "Item")) continue;
    int n = 0;
    const std::string digits = key.substr(4);
    // ParseDecimal accepts a sign, so signs are refused here first. With a Count of 3, the numbers
    // 0 to 2 are taken.
    if (digits[0] == '-' || digits[0] == '+' || !ParseDecimal(digits, n) || n >= count) continue;
    if (std::to_string(n) != digits) continue;  // "Item01" is not "Item1"
    items.emplace(n, ini.ReadString(section, key, ""));
  }
  std::vector<std::string> lines;
  lines.reserve(items.size());
  for (auto& [n, text] : items) lines.push_back(std::move(text));
  // A positive Count with no usable item therefore empties the list.
  memo.Lines = std::move(lines);
}

void WriteList(TIniFile& ini, const TMemo& memo) {
  const std::string section = ListSection(memo);
  // Without this, a list cut from five lines to two would leave Item2 to Item4 behind. An empty
  // list ends up with no section at all.
  ini.EraseSection(section);
  if (memo.Lines.empty()) return;
  ini.WriteInteger(section, "Count", static_cast<int>(memo.Lines.size()));
  for (size_t i = 0; i < memo.Lines.size(); ++i) ini.WriteString(section, "Item" + std::to_string(i), memo.Lines[i]);
}

void WriteCheck(TIniFile& ini, const TCheckBox& box) {
  ini.WriteString(kSection, box.Name + "_Checked", box.Checked ? "True" : "False");
}

}  // namespace

std::string FilterFilePath(std::string_view programFolder, std::string_view name) {
  // The name must stay a single path component so that the result lies in the filter folder; a NUL
  // would also cut the path short in C file calls. The name "shift1" becomes "shift1.flt" there.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    std::string shown;
    // A raw NUL would end the message early for a reader of what(), so it is shown as a backslash
    // and a zero.
    for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw EFilterName("Filter name must not hold a path separator, \"..\" or NUL: '" + shown + "'");
  }
  return JoinPath(JoinPath(programFolder, "Reports/Filters"), std::string(name) + ".flt");
}

bool ReadFilterFile(TfrmEventFilter& filter, const std::string& path) {
  const TIniFile ini = TIniFile::Load(path);
  int version = 0;
  // A version that is absent or not a number counts as 0 and is accepted; a negative one is
  // refused before any control has changed.
  if (auto v = ini.Value(kSection, "FormVersion"); v && !ParseDecimal(*v, version)) version = 0;
  if (version < 0) return false;
  TEventFilterControls& c = filter.Controls;
  ReadList(ini, c.IncludeList);
  ReadList(ini, c.ExcludeList);
  for (auto check : kChecks) ReadCheck(ini, c.*check);
  ReadChoice(ini, c.ApplyOrder);
  ReadChoice(ini, c.MatchArea);
  ReadCheck(ini, c.cbExcludeReserve);
  ReadList(ini, c.ObjectsList);
  // A file without this key falls back to the class checks of the settings in force.
  c.ClassesChecks = ini.ReadString(kSection, "ClassesChecks", filter.ClassChecksText);
  filter.SetChecksFromText(c.ClassesChecks);
  // Has to precede ApplyControls, which copies ObjectPatterns back into ObjectsList and would
  // otherwise replace the lines just read. The check list is set beforehand too, because
  // ClassChecksText is rebuilt from it.
  filter.ObjectPatterns.Assign(c.ObjectsList.Lines);
  filter.ApplyControls();
  return true;
}

void LoadFilterFile(TfrmEventFilter& filter, const std::string& path, TPrinter& printer) {
  // A missing file changes nothing: the filter in force stays (the one loaded
  // before in this run, or the defaults of a new filter), and the log says so.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec))
    printer.d_printf("Загружен фильтр: " + path);
  else
    printer.d_printf("Файл фильтра не найден: " + path + "; действует прежний фильтр");
  ReadFilterFile(filter, path);
  printer.d_printf("Фильтр классов:");
  const TCheckListBox& classes = filter.Controls.clbClasses;
  for (size_t p = 0; p < classes.Items.size(); ++p)
    printer.d_printf("   - " + classes.Items[p] + (classes.Checked[p] ? " = Да" : " = Нет"));
}

bool SaveFilterFile(TfrmEventFilter& filter, const std::string& path) {
  TEventFilterControls& c = filter.Controls;
  // The check list and ObjectPatterns lead here: their stored forms are rebuilt from them,
  // replacing whatever ClassesChecks and ObjectsList held.
  filter.ClassChecksText = filter.CheckListText();
  c.ClassesChecks = filter.ClassChecksText;
  c.ObjectsList.Lines = filter.ObjectPatterns.Lines();
  // Starting from the existing file carries over entries that the writes below do not touch.
  TIniFile ini = TIniFile::Load(path);
  ini.WriteInteger(kSection, "FormVersion", 0);
  WriteList(ini, c.IncludeList);
  WriteList(ini, c.ExcludeList);
  for (auto check : kChecks) WriteCheck(ini, c.*check);
  ini.WriteInteger(kSection, "ApplyOrder_ItemIndex", c.ApplyOrder.ItemIndex);
  ini.WriteInteger(kSection, "MatchArea_ItemIndex", c.MatchArea.ItemIndex);
  WriteCheck(ini, c.cbExcludeReserve);
  WriteList(ini, c.ObjectsList);
  ini.WriteString(kSection, "ClassesChecks", c.ClassesChecks);
  return ini.Save(path);
}

}  // namespace nuv2xls
