#include "task/CatchUp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "task/ScheduleTimes.h"

namespace nuv2xls {

namespace {

// The due tests look at whole minutes, hours or midnights of t = boundary − shift.
int64_t GridMinutes(int32_t period) {
  switch (ClassOfPeriod(period)) {
    case TPeriodClass::Minutes: return 1;
    case TPeriodClass::Hours: return 60;
    case TPeriodClass::Days: break;
  }
  return 1440;
}

int64_t Minutes(TDateTime value) { return static_cast<int64_t>(std::floor(value * kMinutesPerDay + 0.5)); }
TDateTime OfMinutes(int64_t minutes) { return static_cast<double>(minutes) / kMinutesPerDay; }

}  // namespace

TCatchUpPlan PlanCatchUp(const TTemplate& t, TDateTime lastReportTime, const std::vector<std::string>& reportNames,
                         int count, TDateTime retentionThreshold) {
  TCatchUpPlan plan;
  std::set<std::string> reports;
  for (const std::string& name : reportNames)
    // Stamps without the extension: a template's reports all have its own.
    if (IsReportStampName(name, t.Period)) reports.insert(name.substr(0, name.rfind('.')));
  if (reports.empty() || count < 1) {
    plan.ReportTimes.push_back(lastReportTime);
    return plan;
  }
  const std::string& oldest = *reports.begin();
  // Walk the boundaries at which the running schedule finds the template due,
  // back from the start of the last period down to the oldest report: every
  // period without its report there (a downtime, or a gap left by failed
  // builds) is missing.
  std::vector<TDateTime> older;
  const int64_t grid = GridMinutes(t.Period);
  const int64_t lastStart = Minutes(lastReportTime);
  int64_t tm = lastStart - t.Shift;
  tm -= ((tm % grid) + grid) % grid;
  // A template that is never due (a day class beyond 31 days) would walk to
  // the oldest report: a bound in any case.
  for (int64_t steps = 0; steps < 4000000; ++steps, tm -= grid) {
    const int64_t boundary = tm + t.Shift;
    if (boundary > lastStart || !IsDue(t.Period, OfMinutes(tm))) continue;
    const TDateTime reportTime = OfMinutes(boundary - t.Period);
    const std::string name = ReportStampName(t.Period, reportTime, "");
    if (name <= oldest) break;
    if (reports.count(name) != 0) continue;
    if (OfMinutes(boundary) < retentionThreshold) {
      plan.CutByRetention = true;
      break;
    }
    if (static_cast<int>(older.size()) >= count - 1) {
      plan.CutByCount = true;
      break;
    }
    older.push_back(reportTime);
  }
  plan.ReportTimes.assign(older.rbegin(), older.rend());
  plan.ReportTimes.push_back(lastReportTime);
  return plan;
}

}  // namespace nuv2xls
