// roundtrip IN OUT [--overwrite] [--set SHEET,ROW,COLUMN=VALUE]... [--set-file
// FILE]...: loads IN through the facade, puts each value (a number when the
// whole text parses as one, else the text) at the 1-based sheet, row and
// column, and saves OUT the way the report builder saves a report. A settings
// file holds one SHEET,ROW,COLUMN=VALUE a line, for more cells than a command
// line holds.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "xls/XLSFile.h"
#include "xlsx/XLSXFile.h"

namespace nuv2xls::tool {

namespace {

// The value views the argument or settings-file line itself, which it ends, so it stays
// NUL-terminated for strtod.
struct TSetting {
  int sheet = 0, row = 0, column = 0;
  std::string_view value;
};

[[noreturn]] void ThrowBadSetting(std::string_view setting) {
  throw std::invalid_argument("bad --set \"" + std::string(setting) + "\": expected SHEET,ROW,COLUMN=VALUE");
}

// A whole decimal int, with the leading blanks and sign strtol allows.
int ParseIndex(std::string_view text, std::string_view setting) {
  size_t at = 0;
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };  // the C locale's isspace
  while (at < text.size() && blank(text[at])) ++at;
  if (at < text.size() && text[at] == '+' && at + 1 < text.size() && text[at + 1] != '-') ++at;
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + at, end, value);
  if (error != std::errc() || stop != end || value < -2147483647L || value > 2147483647L) ThrowBadSetting(setting);
  return static_cast<int>(value);
}

TSetting ParseSetting(std::string_view setting) {
  const size_t equals = setting.find('=');
  const size_t first = setting.find(',');
  const size_t second = first == std::string_view::npos ? first : setting.find(',', first + 1);
  if (equals == std::string_view::npos || second == std::string_view::npos || second > equals) ThrowBadSetting(setting);
  TSetting result;
  result.sheet = ParseIndex(setting.substr(0, first), setting);
  result.row = ParseIndex(setting.substr(first + 1, second - first - 1), setting);
  result.column = ParseIndex(setting.substr(second + 1, equals - second - 1), setting);
  result.value = setting.substr(equals + 1);
  return result;
}

// A decimal of at most 15 digits and 22 after the point, "-123.45": its
// digits as an integer divided by a power of ten exact in a double, so the
// quotient is the correctly rounded value, as strtod gives it.
bool ShortDecimal(std::string_view text, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  int64_t digits = 0;
  int count = 0, fraction = -1;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++count > 15) return false;
    digits = digits * 10 + (c - '0');
    if (fraction >= 0) ++fraction;
  }
  if (count == 0 || fraction == 0 || fraction > 22) return false;  // "", "-", "5." and the like go the long way
  value = static_cast<double>(digits) / kPowers[fraction < 0 ? 0 : fraction];
  if (text[0] == '-') value = -value;
  return true;
}

TVariant CellValue(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  if (double quick; ShortDecimal(text, quick)) return TVariant(quick);
  if (!text.empty() && std::none_of(text.begin(), text.end(), blank)) {
    char* end = nullptr;
    const double number = std::strtod(text.data(), &end);
    if (end == text.data() + text.size() && std::isfinite(number)) return TVariant(number);
  }
  return TVariant(std::string(text));
}

constexpr char kUsage[] =
    "usage: roundtrip IN OUT [--overwrite] [--set SHEET,ROW,COLUMN=VALUE]... [--set-file FILE]...";

// "SHEET,ROW,COLUMN=" in plain digits, as scripts write settings files: read
// in one pass; anything else takes ParseSetting's way.
bool PlainSetting(std::string_view setting, TSetting& result) {
  int fields[3] = {};
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    const char stop = field < 2 ? ',' : '=';
    const size_t start = at;
    int value = 0;
    for (; at < setting.size() && setting[at] >= '0' && setting[at] <= '9' && at - start < 9; ++at)
      value = value * 10 + (setting[at] - '0');
    if (at == start || at == setting.size() || setting[at] != stop) return false;
    fields[field] = value;
    ++at;
  }
  result = {fields[0], fields[1], fields[2], setting.substr(at)};
  return true;
}

// One setting a line; blank lines are skipped. The file's text is kept in
// lines, which the settings view, each line ended by a NUL in place of its
// line break.
void ReadSettingsFile(const std::string& path, std::deque<std::string>& lines, std::vector<TSetting>& settings) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read --set-file \"" + path + "\"");
  std::string& text = lines.emplace_back();
  if (file.seekg(0, std::ios::end)) {  // a pipe has no size to read ahead
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size > 0) {
      text.resize(static_cast<size_t>(size));
      file.read(text.data(), size);
      text.resize(static_cast<size_t>(file.gcount()));
    }
  }
  file.clear();
  char block[65536];
  while (file.read(block, sizeof block) || file.gcount() > 0) text.append(block, static_cast<size_t>(file.gcount()));
  if (file.bad()) throw std::runtime_error("cannot read --set-file \"" + path + "\"");
  text.push_back('\n');
  settings.reserve(settings.size() + text.size() / 16);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    size_t stop = end;
    if (stop > at && text[stop - 1] == '\r') --stop;
    text[stop] = '\0';
    if (stop > at) {
      const std::string_view line = std::string_view(text).substr(at, stop - at);
      TSetting& setting = settings.emplace_back();
      if (!PlainSetting(line, setting)) setting = ParseSetting(line);
    }
    at = end + 1;
  }
}

// A value for a chart or another kind of sheet changes nothing.
bool IsWorksheet(TXLSFile& file, int sheet) { return file.Workbook().IsWorksheet(static_cast<size_t>(sheet - 1)); }
bool IsWorksheet(TXLSXFile& file, int sheet) {
  return sheet >= 1 && sheet <= file.SheetCount() && file.SheetKind(sheet) == TXlsxSheetKind::Worksheet;
}

// The settings applied to the workbook in, saved as target; the number of
// cells of worksheets set.
template <typename TFacade>
size_t Roundtrip(const std::string& in, const std::string& target, const std::vector<TSetting>& settings) {
  size_t changes = 0;
  TFacade file;
  file.CreateWorkbook();
  try {
    file.LoadFromFile(in);
    for (const TSetting& setting : settings) {
      file.SelectSheet(setting.sheet);
      file.PutCellValue(setting.row, setting.column, CellValue(setting.value));
      if (IsWorksheet(file, setting.sheet)) ++changes;
    }
    file.SaveToFile(target);
  } catch (...) {
    file.ReleaseWorkbook();
    throw;
  }
  file.ReleaseWorkbook();
  return changes;
}

}  // namespace

int RunRoundtrip(const TArgs& args, TToolOutput& output) {
  // Every setting is checked before the file is loaded; the settings view the
  // arguments and the lines of the settings files.
  std::vector<std::string> files;
  std::vector<TSetting> settings;
  std::deque<std::string> fileLines;
  bool overwrite = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--set" || args[i] == "--set-file") {
      if (i + 1 == args.size()) throw std::invalid_argument(kUsage);
      if (args[i] == "--set")
        settings.push_back(ParseSetting(args[++i]));
      else
        ReadSettingsFile(std::string(args[++i]), fileLines, settings);
    } else if (args[i] == "--overwrite") {
      overwrite = true;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2) throw std::invalid_argument(kUsage);
  // Overwriting saves beside OUT and renames into place, so a failed save
  // leaves OUT as it was; the facade itself never overwrites.
  const std::string target = overwrite ? files[1] + ".partial" : files[1];
  if (overwrite) std::filesystem::remove(target);
  // The format is the file's content's, whatever its name says.
  const size_t changes = IsZipPackageFile(files[0]) ? Roundtrip<TXLSXFile>(files[0], target, settings)
                                                    : Roundtrip<TXLSFile>(files[0], target, settings);
  if (overwrite) std::filesystem::rename(target, files[1]);
  output.Row({{"output", files[1]}, {"changes", static_cast<std::int64_t>(changes)}},
             "saved " + files[1] + " with " + std::to_string(changes) + " changes");
  return 0;
}

}  // namespace nuv2xls::tool
