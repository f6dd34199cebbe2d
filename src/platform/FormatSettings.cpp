/*
 * Turns dates, times and numbers into text on top of FormatDateTime and snprintf. ShortDateFormat
 * and LongTimeFormat hold their separators literally, so changing DateSeparator or TimeSeparator
 * affects TimeText alone.
 */
#include "platform/FormatSettings.h"

#include <cmath>
#include <cstdio>

namespace nuv2xls {

namespace {

std::string WithSeparators(std::string_view format, char dateSep, char timeSep) {
  std::string out(format);
  for (char& c : out) {
    if (c == '/')
      c = dateSep;
    else if (c == ':')
      c = timeSep;
  }
  return out;
}

std::string ReplaceDecimalPoint(std::string text, char separator) {
  for (char& c : text)
    if (c == '.') c = separator;
  return text;
}

}  // namespace

const TFormatSettings& TFormatSettings::Russian() {
  static const TFormatSettings settings;
  return settings;
}

std::string TFormatSettings::DateToStr(TDateTime value) const { return FormatDateTime(ShortDateFormat, value); }

std::string TFormatSettings::TimeToStr(TDateTime value) const { return FormatDateTime(LongTimeFormat, value); }

std::string TFormatSettings::DateTimeToStr(TDateTime value) const {
  TDateParts p = DecodeDateTime(value);
  // Milliseconds do not count. With the default formats 45000.5 gives "15.03.2023 12:00:00" and
  // 45000.0 only "15.03.2023".
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0) return DateToStr(value);
  return DateToStr(value) + " " + TimeToStr(value);
}

std::string TFormatSettings::TimeText(TDateTime value) const {
  return FormatDateTime(WithSeparators("dd/mm/yyyy hh:nn:ss", DateSeparator, TimeSeparator), value);
}

std::string TFormatSettings::FixedToStr(double value, int digits) const {
  // The largest double has 309 digits before the point, so a sign, the point, up to 200 decimals
  // and the final null fit.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return ReplaceDecimalPoint(buffer, DecimalSeparator);
}

std::string TFormatSettings::FloatToStr(double value) const {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0,3".
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return ReplaceDecimalPoint(buffer, DecimalSeparator);
}

}  // namespace nuv2xls
