// Which periods the first pass builds for a template when catch-up is asked
// for: those missing from its report folder since the oldest report there.
#pragma once
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "task/Templates.h"

namespace nuv2xls {

struct TCatchUpPlan {
  std::vector<TDateTime> ReportTimes;  // oldest first; the last period at the end
  bool CutByCount = false;             // older missing periods left out by the count
  bool CutByRetention = false;         // older missing periods that retention would delete
};

// lastReportTime: the start of the last period that has ended (the one the
// first pass builds without catch-up). reportNames: the file names in the
// template's report folder. At most count periods, the last one included;
// a period that ends before retentionThreshold is not caught up; the
// walk back stops at the oldest report there. Without a
// report of the template's stamp form there, only the last period.
TCatchUpPlan PlanCatchUp(const TTemplate& t, TDateTime lastReportTime, const std::vector<std::string>& reportNames,
                         int count, TDateTime retentionThreshold);

}  // namespace nuv2xls
