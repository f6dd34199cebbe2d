// The shared date-time type: days since 30 December 1899 00:00 local time,
// the fraction being the time of day.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace nuv2xls {

using TDateTime = double;

constexpr double kMinutesPerDay = 1440.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr int64_t kMSecsPerDay = 86400000;

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(const TDateParts& parts);
bool IsValidDate(int year, int month, int day);
// Splits a date-time; the time of day is rounded to the millisecond.
TDateParts DecodeDateTime(TDateTime value);

// Local wall-clock conversions through the system's time zone rules.
TDateTime UnixToLocalDateTime(int64_t unixSeconds, int msec = 0);
// For a local time that does not exist (spring forward) the later reading is
// taken; for a repeated hour, the first.
int64_t LocalDateTimeToUnix(TDateTime value);

// Formats with the tokens yyyy yy mm m dd d hh h nn n ss s zzz; text in
// single or double quotes is copied; any other character is copied as is.
std::string FormatDateTime(std::string_view format, TDateTime value);

}  // namespace nuv2xls
