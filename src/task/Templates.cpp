/*
 * Turns template file names into a period and a shift in minutes, words a refusal for the log, and
 * handles workbook extensions and letter case. A name is split at its first underscore; a unit
 * letter, a number and an optional shift follow. The fault text walks the same steps and leaves
 * the number to the parser, so a change to the accepted form belongs in both functions.
 */
#include "task/Templates.h"

#include <cstdint>

#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// For "Отчет_h2_s05.xls" the unit is 60, so the result is 120 and shift becomes 5 * 60 = 300.
int64_t ParseTemplateName(std::string_view name, int64_t& shift) {
  shift = 0;
  const size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return -1;
  std::string_view rest = name.substr(underscore + 1);
  if (rest.empty()) return -1;
  int64_t unit;
  switch (rest.front()) {
    case 'm': unit = 1; break;
    case 'h': unit = 60; break;
    case 'd': unit = 1440; break;
    default: return -1;
  }
  rest.remove_prefix(1);
  size_t digits = 0;
  int64_t count = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) {
    count = count * 10 + (rest[digits] - '0');
    // Checked after each digit, so neither count nor its later product with 1440 can overflow 64
    // bits.
    if (count > INT32_MAX) return -1;  // too long for a 32-bit count
    ++digits;
  }
  if (digits == 0) return -1;
  rest.remove_prefix(digits);
  if (rest.size() >= 4 && rest[0] == '_' && rest[1] == 's') {
    int64_t value = 0;
    bool any = false;
    // Reads at most two characters and skips a non-digit: in "_s5.xls" the dot is passed over and
    // the shift is 5 units.
    for (size_t i = 2; i < 4; ++i) {
      if (IsDigit(rest[i])) {
        value = value * 10 + (rest[i] - '0');
        any = true;
      }
    }
    if (any) shift = value * unit;
  }
  return count * unit;
}

std::string TemplateNameFault(std::string_view name) {
  const std::string form =
      " (имя шаблона: название без \"_\", \"_\", единица m, h или d, число, например Отчет_h1.xls)";
  const size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return "в имени нет \"_\"" + form;
  const std::string_view rest = name.substr(underscore + 1);
  const char unit = rest.empty() ? '\0' : rest.front();
  if (unit != 'm' && unit != 'h' && unit != 'd') {
    std::string fault = "после первого \"_\" идет \"" + std::string(rest) + "\", а не единица m, h или d";
    if (unit == 'M' || unit == 'H' || unit == 'D')
      fault += " (единица пишется строчной буквой)";
    else if (rest.find('_') != std::string_view::npos)
      fault += " (в названии шаблона не должно быть \"_\")";
    return fault;
  }
  if (rest.size() < 2 || !IsDigit(rest[1])) return std::string("после единицы \"") + unit + "\" нет числа" + form;
  int64_t shift = 0;
  const int64_t period = ParseTemplateName(name, shift);
  // The earlier checks have ruled out the parser's other reasons for -1, so here it can only mean
  // an overlong number.
  if (period == -1) return "число периода длиннее 32 бит";
  if (period < 1 || period > INT32_MAX)
    return "период " + std::to_string(period) + " мин вне пределов от 1 до 2147483647 мин";
  return {};
}

// The result points into fileName and must not outlive its characters.
std::string_view WorkbookExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = fileName.substr(dot);
  std::string lower(extension);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return lower == ".xls" || lower == ".xlsx" || lower == ".xlsm" ? extension : std::string_view{};
}

std::string ReportExtension(std::string_view templateFileName) {
  std::string extension(WorkbookExtension(templateFileName));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return extension.empty() ? ".xls" : extension;
}

std::string FoldLetterCase(std::string_view name) {
  // Works on UTF-16 units because a Cyrillic letter takes two bytes in UTF-8; for example, Ё
  // (0x0401) plus 0x50 gives ё (0x0451).
  std::u16string wide = Utf8ToUtf16(name);
  for (char16_t& c : wide) {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 0x20);
    else if (c >= 0x0410 && c <= 0x042F)
      c = static_cast<char16_t>(c + 0x20);  // А..Я
    else if (c >= 0x0400 && c <= 0x040F)
      c = static_cast<char16_t>(c + 0x50);  // Ѐ..Џ, Ё among them
  }
  return Utf16ToUtf8(wide);
}

}  // namespace nuv2xls
