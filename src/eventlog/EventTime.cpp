#include "eventlog/EventTime.h"

#include "platform/ScanFormatted.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

namespace {

// The fields of a text of the form every store writes, "d.m.y h:n:s" with an
// optional ".f": each field one to four digits and nothing else around them.
// These the scanner reads the same way; false for any other text.
bool ScanPlainDateTime(std::string_view s, int32_t* fields, int& fractionDigits) {
  static constexpr char kSeparators[] = {'.', '.', ' ', ':', ':', '.'};
  size_t pos = 0;
  for (int f = 0; f < 7; ++f) {
    if (f > 0) {
      if (pos == s.size() && f == 6) break;  // no fraction
      if (pos == s.size() || s[pos] != kSeparators[f - 1]) return false;
      ++pos;
    }
    int digits = 0, value = 0;
    while (pos < s.size() && digits < 5 && s[pos] >= '0' && s[pos] <= '9')
      value = value * 10 + (s[pos++] - '0'), ++digits;
    if (digits == 0 || digits > 4) return false;
    fields[f] = value;
    if (f == 6) fractionDigits = digits;
  }
  return pos == s.size();
}

}  // namespace

TDateTime ParseEventDateTime(std::string_view text) {
  int32_t fields[7] = {};  // day, month, year, hour, minute, second, fraction
  int fractionDigits = 0;
  if (!ScanPlainDateTime(text, fields, fractionDigits)) {
    const std::string s(text);
    ScanFormatted(s.c_str(), "%d.%d.%d %d:%d:%d.%d",
                  {&fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5], &fields[6]});
    // The fraction counts by its digits, as the store reads it, whatever the
    // width of the other fields: "11.099" is 99 ms also in "1.2.2024 ...".
    const size_t point = s.rfind('.');
    if (point != std::string::npos && point > s.find(' ')) {
      size_t digits = 0;
      while (point + 1 + digits < s.size() && s[point + 1 + digits] >= '0' && s[point + 1 + digits] <= '9') ++digits;
      fractionDigits = static_cast<int>(digits);
    } else {
      fractionDigits = -1;  // no fraction of its own: the scanned one stays as it is
    }
  }
  int32_t fraction = fields[6];
  if (fractionDigits >= 0) fraction = FractionMilliseconds(fraction, fractionDigits);
  const int32_t day = fields[0], month = fields[1], year = fields[2], hour = fields[3], minute = fields[4],
                second = fields[5];
  if (!IsValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || fraction < 0 || fraction > 999)
    throw EConvertError("Invalid event date-time text '" + std::string(text) + "'");
  return EncodeDateTime({year, month, day, hour, minute, second, fraction});
}

}  // namespace nuv2xls
