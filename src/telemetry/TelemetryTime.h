// The telemetry library's time scale: Unix seconds, shown as local
// "dd.mm.yyyy hh:nn:ss".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv2xls {

struct TTelemetryTime {
  int64_t Unix = 0;
  int MSec = 0;  // from the fraction: two digits are hundredths, three thousandths
};

// Local wall-clock to Unix seconds with a one-hour cache: series lookups ask
// for many times within the same hour, and the zone rules need not be
// consulted again for them.
class TLocalTimeConverter {
 public:
  int64_t ToUnix(int year, int month, int day, int hour, int minute, int second);

 private:
  int key_[4] = {0, 0, 0, -1};
  int64_t hourStart_ = 0;
};

// The milliseconds of a fraction written with digits digits: three digits
// are thousandths, one or two hundredths (".5" and ".05" are both 50 ms, as
// the server writes hundredths without their leading zero).
int FractionMilliseconds(int value, int digits);

// Parses "d.m.yyyy h:n:s" with one- or two-digit fields and an optional "."
// and one to three fraction digits (nothing may follow), the fraction read by
// FractionMilliseconds. False for anything else, including dates and times
// that do not exist.
bool ParseTelemetryTime(std::string_view text, TTelemetryTime& out, TLocalTimeConverter& converter);
bool ParseTelemetryTime(std::string_view text, TTelemetryTime& out);

// "dd.mm.yyyy hh:nn:ss" in local time.
std::string FormatTelemetryTime(int64_t unixSeconds);

}  // namespace nuv2xls
