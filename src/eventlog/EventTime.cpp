#include "eventlog/EventTime.h"

#include "report/ScanFormatted.h"

namespace nuv2xls {

TDateTime ParseEventDateTime(std::string_view text) {
  const std::string s(text);
  int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  ScanFormatted(s.c_str(), "%d.%d.%d %d:%d:%d.%d", {&day, &month, &year, &hour, &minute, &second, &fraction});
  if (s.size() < 23) fraction *= 10;
  if (!IsValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || fraction < 0 || fraction > 999)
    throw EConvertError("Invalid event date-time text '" + s + "'");
  return EncodeDateTime({year, month, day, hour, minute, second, fraction});
}

} // namespace nuv2xls
