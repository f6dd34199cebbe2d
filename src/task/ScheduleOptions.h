// Options -d (delay in seconds) and -p (retention in days) from the command line.
#pragma once
#include <string>
#include <vector>

#include "platform/Printer.h"

namespace nuv2xls {

struct TScheduleOptions {
  int DelaySeconds = 0;
  int RetentionDays = 0;
};

// Scans every argument after the program path; a later option overrides an
// earlier one. A value that is not a 32-bit number, or is negative, counts as
// 0 and is reported.
TScheduleOptions ReadScheduleOptions(const std::vector<std::string>& arguments, TPrinter& printer);

} // namespace nuv2xls
