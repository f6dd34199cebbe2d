/*
 * Converts local date text to Unix seconds and milliseconds, and back. Parsing moves one position
 * through the text, checks the fields and then hands them to a converter that remembers the last
 * hour it resolved. Passing one converter to many parses saves zone lookups; the overload without
 * one starts afresh each time.
 */
#include "telemetry/TelemetryTime.h"

#include <ctime>

#include "platform/DateTime.h"

namespace nuv2xls {

namespace {

// Reads minDigits..maxDigits decimal digits at pos.
bool ReadNumber(std::string_view text, size_t& pos, int minDigits, int maxDigits, int& value, int* digits = nullptr) {
  int n = 0;
  value = 0;
  // A digit beyond maxDigits stays unread and fails the caller's next Expect: "123.1.2024" stops
  // at the 3, where a dot is due.
  while (pos < text.size() && n < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++n;
  }
  if (digits) *digits = n;
  return n >= minDigits;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

int FractionMilliseconds(int value, int digits) { return digits >= 3 ? value : value * 10; }

int64_t TLocalTimeConverter::ToUnix(int year, int month, int day, int hour, int minute, int second) {
  // The key starts with hour -1, which no parsed hour equals, so the first call fills the cache.
  if (key_[0] != year || key_[1] != month || key_[2] != day || key_[3] != hour) {
    TDateTime start = EncodeDate(year, month, day) + EncodeTime(hour, 0, 0);
    hourStart_ = LocalDateTimeToUnix(start);
    key_[0] = year;
    key_[1] = month;
    key_[2] = day;
    key_[3] = hour;
  }
  // Minute 30 and second 15 add 1815 to the cached start.
  return hourStart_ + minute * 60 + second;
}

bool ParseTelemetryTime(std::string_view text, TTelemetryTime& out, TLocalTimeConverter& converter) {
  size_t pos = 0;
  int day, month, year, hour, minute, second;
  int yearDigits = 0;
  if (!ReadNumber(text, pos, 1, 2, day) || !Expect(text, pos, '.') || !ReadNumber(text, pos, 1, 2, month) ||
      !Expect(text, pos, '.') || !ReadNumber(text, pos, 4, 4, year, &yearDigits) || !Expect(text, pos, ' ') ||
      !ReadNumber(text, pos, 1, 2, hour) || !Expect(text, pos, ':') || !ReadNumber(text, pos, 1, 2, minute) ||
      !Expect(text, pos, ':') || !ReadNumber(text, pos, 1, 2, second))
    return false;
  int fraction = 0;
  if (pos < text.size()) {
    int digits = 0;
    if (!Expect(text, pos, '.') || !ReadNumber(text, pos, 1, 3, fraction, &digits) || pos != text.size()) return false;
    fraction = FractionMilliseconds(fraction, digits);
  }
  // No lower bounds are needed for the time, since ReadNumber accepts no sign.
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
  // Written only after the checks, so a failed parse leaves out unchanged.
  out.Unix = converter.ToUnix(year, month, day, hour, minute, second);
  out.MSec = fraction;
  return true;
}

bool ParseTelemetryTime(std::string_view text, TTelemetryTime& out) {
  TLocalTimeConverter converter;
  return ParseTelemetryTime(text, out, converter);
}

std::string FormatTelemetryTime(int64_t unixSeconds) {
  return FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixToLocalDateTime(unixSeconds));
}

}  // namespace nuv2xls
