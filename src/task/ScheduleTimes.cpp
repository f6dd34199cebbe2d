#include "task/ScheduleTimes.h"

#include <cmath>

namespace nuv2xls {

namespace {

// Rounds down for negative a too, where plain division would round towards zero: -1 by 60000 gives
// -1, not 0. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// A fraction of a day is rarely exact in binary. Rounding keeps a time on a whole minute from
// landing a millisecond short, which FloorDiv would turn into the minute before.
int64_t DateTimeToMs(TDateTime value) { return std::llround(value * static_cast<double>(kMSecsPerDay)); }
TDateTime MsToDateTime(int64_t ms) { return static_cast<double>(ms) / static_cast<double>(kMSecsPerDay); }

TPeriodClass ClassOfPeriod(int64_t p) {
  if (p >= 1 && p <= 59) return TPeriodClass::Minutes;
  if (p >= 60 && p <= 1439) return TPeriodClass::Hours;
  return TPeriodClass::Days;
}

// Counts within the hour, day or month: 15 is due at minutes 0, 15, 30 and 45, 120 at even hours,
// 2880 at midnight of even days. A period of 0 would land in the Days case and divide by zero.
bool IsDue(int32_t period, TDateTime t) {
  const TDateParts parts = DecodeDateTime(t);
  switch (ClassOfPeriod(period)) {
    case TPeriodClass::Minutes: return parts.Minute % period == 0;
    case TPeriodClass::Hours: return parts.Minute == 0 && parts.Hour % (period / 60) == 0;
    case TPeriodClass::Days: return parts.Minute == 0 && parts.Hour == 0 && parts.Day % (period / 1440) == 0;
  }
  return false;
}

const char* StampFormat(int32_t period) {
  switch (ClassOfPeriod(period)) {
    case TPeriodClass::Minutes: return "yyyymmdd-hh-nn";
    case TPeriodClass::Hours: return "yyyymmdd-hh";
    case TPeriodClass::Days: break;
  }
  return "yyyymmdd";
}

std::string ReportStampName(int32_t period, TDateTime reportTime, std::string_view extension) {
  return FormatDateTime(StampFormat(period), reportTime) + std::string(extension);
}

bool IsReportStampName(const std::string& name, int32_t period) {
  const std::string stamp(StampFormat(period));
  const std::string_view extension = std::string_view(name).substr(std::min(name.size(), stamp.size()));
  if (extension != ".xls" && extension != ".xlsx" && extension != ".xlsm") return false;
  for (size_t i = 0; i < stamp.size(); ++i) {
    const bool dash = stamp[i] == '-';
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

// With period 60 and shift 5, minute 605 gives 10 × 60 - 60 + 5 = 545, as the period ending
// exactly now counts; minute 604 still gives 485.
TDateTime FirstPassReportTime(TDateTime now, int32_t period, int32_t shift) {
  const int64_t minutes = FloorDiv(DateTimeToMs(now), 60000);
  // Periods run from k × P + Shift to (k + 1) × P + Shift; the last one whose
  // end is not after now.
  const int64_t start = FloorDiv(minutes - shift, period) * period - period + shift;
  return static_cast<double>(start) / kMinutesPerDay;
}

// The step is the unit of the class, not the period itself: a minimal period of 120 still wakes
// every hour.
int64_t WakeStepMs(int64_t minimalPeriod) {
  switch (ClassOfPeriod(minimalPeriod)) {
    case TPeriodClass::Minutes: return 60000;
    case TPeriodClass::Hours: return 3600000;
    case TPeriodClass::Days: break;
  }
  return kMSecsPerDay;
}

// Adding 1 after rounding down keeps the result strictly later: with a step of 60000, both 120000
// and 179999 give 180000.
TDateTime NextBoundary(TDateTime now, int64_t stepMs) {
  return MsToDateTime((FloorDiv(DateTimeToMs(now), stepMs) + 1) * stepMs);
}

TDateTime BoundaryAtOrBefore(TDateTime now, int64_t stepMs) {
  return MsToDateTime(FloorDiv(DateTimeToMs(now), stepMs) * stepMs);
}

// Hours come from the whole wait and are not wrapped at a day: 90061000 ms gives "25ч 1мин 1с ".
std::string WaitText(int64_t waitMs) {
  if (waitMs < 0) waitMs = 0;
  const int64_t hours = waitMs / 3600000;
  const int64_t msOfDay = waitMs % kMSecsPerDay;
  const int64_t minutes = msOfDay / 60000 % 60;
  const int64_t seconds = msOfDay / 1000 % 60;
  std::string text;
  if (hours != 0) text += std::to_string(hours) + "ч ";
  if (minutes != 0) text += std::to_string(minutes) + "мин ";
  if (seconds != 0) text += std::to_string(seconds) + "с ";
  // Under a second (a pass that ran into the next boundary): say so.
  if (text.empty()) text = "0с ";
  return text;
}

}  // namespace nuv2xls
