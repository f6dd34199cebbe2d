// The arithmetic of the schedule: period classes, due tests, report times,
// file stamps and wake-up steps. Wall-clock values are local date-times.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace nuv2xls {

enum class TPeriodClass { Minutes, Hours, Days };

// A pass this long after its boundary has been held up by the one before;
// what falls due this little after a pass is taken by it.
constexpr int64_t kPassToleranceMs = 1000;

// 1 to 59 minutes, 60 to 1439, anything else.
TPeriodClass ClassOfPeriod(int64_t periodMinutes);

// Whether a template of this period is due at t (already moved by delay and
// shift). period must be at least 1.
bool IsDue(int32_t period, TDateTime t);

// "yyyymmdd-hh-nn", "yyyymmdd-hh" or "yyyymmdd".
const char* StampFormat(int32_t period);

// The file name of the report of a period starting at reportTime: its stamp
// and the template's extension (".xls", ".xlsx" or ".xlsm"). Every place that
// names or recognises reports goes through these two.
std::string ReportStampName(int32_t period, TDateTime reportTime, std::string_view extension = ".xls");
// Whether a file name is one that ReportStampName gives for this period, with
// any of the three extensions (anything else in a report folder is not a
// report of the schedule's).
bool IsReportStampName(const std::string& name, int32_t period);

// The start of the last period that has ended by now: periods are whole
// multiples of the period since the date-time origin, moved by the shift.
TDateTime FirstPassReportTime(TDateTime now, int32_t period, int32_t shift);

// Length of one wake-up step in milliseconds for the minimal period.
int64_t WakeStepMs(int64_t minimalPeriod);

// The next whole step of wall-clock time strictly after now.
TDateTime NextBoundary(TDateTime now, int64_t stepMs);
// The whole step of wall-clock time at or before now.
TDateTime BoundaryAtOrBefore(TDateTime now, int64_t stepMs);

// "1ч 2мин 3с " with each part left out when 0; "0с " under a second.
std::string WaitText(int64_t waitMs);

// Milliseconds since the date-time origin, rounded.
int64_t DateTimeToMs(TDateTime value);
TDateTime MsToDateTime(int64_t ms);

}  // namespace nuv2xls
