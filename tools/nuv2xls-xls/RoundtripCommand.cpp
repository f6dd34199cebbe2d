// roundtrip IN OUT [--set SHEET,ROW,COLUMN=VALUE]...: loads IN through the
// facade, puts each value (a number when the whole text parses as one, else
// the text) at the 1-based sheet, row and column, and saves OUT the way the
// report builder saves a report.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Commands.h"
#include "xls/XLSFile.h"

namespace nuv2xls::tool {

namespace {

struct TSetting {
  int sheet = 0, row = 0, column = 0;
  std::string value;
};

int ParseIndex(const std::string& text, const std::string& setting) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < -2147483647L || value > 2147483647L)
    throw std::invalid_argument("bad --set \"" + setting + "\": expected SHEET,ROW,COLUMN=VALUE");
  return static_cast<int>(value);
}

TSetting ParseSetting(const std::string& setting) {
  const size_t equals = setting.find('=');
  const size_t first = setting.find(',');
  const size_t second = first == std::string::npos ? first : setting.find(',', first + 1);
  if (equals == std::string::npos || second == std::string::npos || second > equals)
    throw std::invalid_argument("bad --set \"" + setting + "\": expected SHEET,ROW,COLUMN=VALUE");
  TSetting result;
  result.sheet = ParseIndex(setting.substr(0, first), setting);
  result.row = ParseIndex(setting.substr(first + 1, second - first - 1), setting);
  result.column = ParseIndex(setting.substr(second + 1, equals - second - 1), setting);
  result.value = setting.substr(equals + 1);
  return result;
}

TVariant CellValue(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t\n") == std::string::npos) {
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (*end == '\0' && std::isfinite(number)) return TVariant(number);
  }
  return TVariant(text);
}

} // namespace

int RunRoundtrip(const TArgs& args, TToolOutput& output) {
  std::vector<std::string> files;
  std::vector<TSetting> settings;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--set") {
      if (i + 1 == args.size()) throw std::invalid_argument("usage: roundtrip IN OUT [--set SHEET,ROW,COLUMN=VALUE]...");
      settings.push_back(ParseSetting(args[++i]));
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) throw std::invalid_argument("usage: roundtrip IN OUT [--set SHEET,ROW,COLUMN=VALUE]...");
  TXLSFile file;
  file.CreateWorkbook();
  try {
    file.LoadFromFile(files[0]);
    for (const TSetting& setting : settings) {
      file.SelectSheet(setting.sheet);
      file.PutCellValue(setting.row, setting.column, CellValue(setting.value));
    }
    file.SaveToFile(files[1]);
  } catch (...) {
    file.ReleaseWorkbook();
    throw;
  }
  file.ReleaseWorkbook();
  output.Row({{"output", files[1]}, {"changes", static_cast<std::int64_t>(settings.size())}},
             "saved " + files[1] + " with " + std::to_string(settings.size()) + " changes");
  return 0;
}

} // namespace nuv2xls::tool
