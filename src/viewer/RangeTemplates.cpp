/*
 * Turns a template id such as "shift" into a start and an optional end relative to a given moment.
 * Times are counted in days, so a whole number is a midnight and minutes are fractions of 1. The
 * shift rule comes from the names of the report templates and is passed in by the caller.
 */
#include "viewer/RangeTemplates.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "task/Templates.h"

namespace nuv2xls {

namespace {

constexpr double kMinute = 1.0 / kMinutesPerDay;
// A closed range ends with the last whole second before the next one starts;
// a query end covers its whole second (see QueryEnd).
constexpr double kBeforeNext = 1.0 / kSecondsPerDay;

// The start of the period of the shift rule that holds t.
TDateTime ShiftStart(TDateTime t, const TShiftRule& rule) {
  // Moving time back by the shift makes a period start at midnight. With 720 and 480, 07:30
  // becomes 23:30 of the day before, minute 1410, period start 720; adding 480 back gives 20:00 of
  // that day.
  const TDateTime moved = t - rule.Shift * kMinute;
  const TDateTime day = std::floor(moved);
  // The small addition keeps a whole minute that is stored a hair too low from being floored into
  // the minute before, which at a boundary would pick the previous shift.
  const double minutes = std::floor((moved - day) * kMinutesPerDay + 1e-7);
  const double start = std::floor(minutes / rule.Period) * rule.Period;
  return day + (start + rule.Shift) * kMinute;
}

}  // namespace

TShiftRule ShiftRuleFromTemplates(const std::string& templateFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(templateFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".xls") names.push_back(name);
  }
  // A directory is read in no fixed order; sorting makes the choice repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    int64_t shift = 0;
    const int64_t period = ParseTemplateName(name, shift);
    // The remainder brings the shift below one period: 1200 with period 720 becomes 480, the same
    // boundaries.
    if (period >= 60 && period < 1440 && 1440 % period == 0 && shift > 0)
      return {static_cast<int>(period), static_cast<int>(shift % period), name};
  }
  return {};
}

const std::vector<TRangeTemplate>& RangeTemplates() {
  static const std::vector<TRangeTemplate> templates = {
      {"hour", "Последний час"},  {"today", "Текущие сутки"},          {"yesterday", "Прошлые сутки"},
      {"shift", "Текущая смена"}, {"previous-shift", "Прошлая смена"}, {"week", "Последние 7 дней"},
  };
  return templates;
}

std::optional<TRange> TemplateRange(const std::string& id, TDateTime now, const TShiftRule& shifts) {
  const TDateTime today = std::floor(now);
  if (id == "hour") return TRange{now - 60 * kMinute, std::nullopt};
  if (id == "today") return TRange{today, std::nullopt};
  if (id == "yesterday") return TRange{today - 1, today - kBeforeNext};
  if (id == "week") return TRange{now - 7, std::nullopt};
  const TDateTime current = ShiftStart(now, shifts);
  if (id == "shift") return TRange{current, std::nullopt};
  // The previous shift ends one second before the current one starts: for a start at 08:00:00 it
  // runs from 20:00:00 to 07:59:59.
  if (id == "previous-shift") return TRange{current - shifts.Period * kMinute, current - kBeforeNext};
  return std::nullopt;
}

}  // namespace nuv2xls
