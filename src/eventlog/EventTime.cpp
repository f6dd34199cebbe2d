#include "eventlog/EventTime.h"

#include "platform/ScanFormatted.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

TDateTime ParseEventDateTime(std::string_view text) {
  const std::string s(text);
  int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  ScanFormatted(s.c_str(), "%d.%d.%d %d:%d:%d.%d", {&day, &month, &year, &hour, &minute, &second, &fraction});
  // The fraction counts by its digits, as the store reads it, whatever the
  // width of the other fields: "11.099" is 99 ms also in "1.2.2024 ...".
  const size_t point = s.rfind('.');
  if (point != std::string::npos && point > s.find(' ')) {
    size_t digits = 0;
    while (point + 1 + digits < s.size() && s[point + 1 + digits] >= '0' && s[point + 1 + digits] <= '9') ++digits;
    fraction = FractionMilliseconds(fraction, static_cast<int>(digits));
  }
  if (!IsValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || fraction < 0 || fraction > 999)
    throw EConvertError("Invalid event date-time text '" + s + "'");
  return EncodeDateTime({year, month, day, hour, minute, second, fraction});
}

} // namespace nuv2xls
