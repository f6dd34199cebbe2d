/*
 * Converts between date-time values, which count days with the time of day as the fraction, and
 * calendar fields, Unix seconds and text. Dates pass through whole day numbers relative to
 * 1970-01-01, shifted by kUnixEpochDays. LocalDateTimeToUnix and FormatDateTime both start from
 * DecodeDateTime, so its rounding to milliseconds applies to them too.
 */
#include "platform/DateTime.h"

#include <cmath>

namespace nuv2xls {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to begin in March, which puts the leap day last; January and February belong
  // to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365: doe 135080 gives (135080 - 92 + 3) / 365 =
  // 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March: doy 306 gives mp 10, which is January, and the year then goes up by one.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time value

// Pads but does not cut: 7 in width 3 gives "007", 123 in width 2 stays "123".
void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  int max = kDays[month - 1];
  // 2000 is a leap year, 1900 is not.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) max = 29;
  return day <= max;
}

// Does not check its fields: 30 February 2023 yields the value of 2 March 2023.
TDateTime EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                             kUnixEpochDays);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
}

TDateTime EncodeDateTime(const TDateParts& p) {
  return EncodeDate(p.Year, p.Month, p.Day) + EncodeTime(p.Hour, p.Minute, p.Second, p.MSec);
}

// A value that is not finite gives a default TDateParts.
TDateParts DecodeDateTime(TDateTime value) {
  TDateParts p;
  if (!std::isfinite(value)) return p;
  // Rounded before it is split, so a value a hair below midnight becomes 0:00 of the next day.
  int64_t ms = std::llround(value * static_cast<double>(kMSecsPerDay));
  // Rounds down, also below zero: -0.25 is 18:00 on day -1.
  int64_t days = ms >= 0 ? ms / kMSecsPerDay : -((-ms + kMSecsPerDay - 1) / kMSecsPerDay);
  int64_t msOfDay = ms - days * kMSecsPerDay;
  CivilFromDays(days - kUnixEpochDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(msOfDay / 3600000);
  p.Minute = static_cast<int>(msOfDay / 60000 % 60);
  p.Second = static_cast<int>(msOfDay / 1000 % 60);
  p.MSec = static_cast<int>(msOfDay % 1000);
  return p;
}

TDateTime UnixToLocalDateTime(int64_t unixSeconds, int msec) {
  time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  localtime_r(&t, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, msec);
}

// Milliseconds are dropped, and mktime reads the fields in the local time zone.
int64_t LocalDateTimeToUnix(TDateTime value) {
  TDateParts p = DecodeDateTime(value);
  tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  // Lets mktime find out whether summer time applies at that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// Letters count in either case, and minutes are n because m is the month: "hh:nn" gives "09:05".
std::string FormatDateTime(std::string_view format, TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  std::string out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < format.size() && (format[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < format.size()) {
    char c = format[i];
    char lower = static_cast<char>(c | 0x20);
    if (c == '\'' || c == '"') {
      size_t end = format.find(c, i + 1);
      // An unclosed quote runs to the end of the format.
      if (end == std::string_view::npos) end = format.size();
      out.append(format.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t n =
        (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 'n' || lower == 's' || lower == 'z')
            ? run(lower)
            : 0;
    // A character that is no format letter has n = 0 and is copied as it stands.
    switch (n ? lower : 0) {
      // For 2024, "yy" gives "24" and three or more letters give "2024".
      case 'y': AppendNumber(out, n >= 3 ? p.Year : p.Year % 100, n >= 3 ? 4 : 2); break;
      case 'm': AppendNumber(out, p.Month, n >= 2 ? 2 : 1); break;
      case 'd': AppendNumber(out, p.Day, n >= 2 ? 2 : 1); break;
      case 'h': AppendNumber(out, p.Hour, n >= 2 ? 2 : 1); break;
      case 'n': AppendNumber(out, p.Minute, n >= 2 ? 2 : 1); break;
      case 's': AppendNumber(out, p.Second, n >= 2 ? 2 : 1); break;
      case 'z': AppendNumber(out, p.MSec, n >= 3 ? 3 : 1); break;
      default:
        out += c;
        n = 1;
        break;
    }
    i += n;
  }
  return out;
}

}  // namespace nuv2xls
