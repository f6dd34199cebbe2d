// The templates menu of the range frame: ranges relative to now, the shifts
// counted as the report task counts the shifts of its shift templates.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace nuv2xls {

struct TShiftRule {
  int Period = 720;    // minutes
  int Shift = 480;     // minutes after local midnight at which a shift starts
  std::string Source;  // the template it was taken from; empty for the default
};

// The first template of the folder (in name order) whose period lies in 60..1439
// minutes, divides the day and which carries a shift; otherwise 12-hour shifts
// from 08:00.
TShiftRule ShiftRuleFromTemplates(const std::string& templateFolder);

struct TRangeTemplate {
  std::string Id, Caption;
};

struct TRange {
  TDateTime Start = 0;
  std::optional<TDateTime> End;  // none: up to now, growing
};

const std::vector<TRangeTemplate>& RangeTemplates();

// The filter's end for a range end given in whole seconds: the whole second,
// up to its last millisecond but clear of the next second's first (the filter
// counts times within one millisecond of a bound as equal to it).
inline TDateTime QueryEnd(TDateTime end) { return end + 998.0 / kMSecsPerDay; }

// The range of a template at now; nothing for an unknown id.
std::optional<TRange> TemplateRange(const std::string& id, TDateTime now, const TShiftRule& shifts);

}  // namespace nuv2xls
