// Options -d (delay in seconds), -p (retention in days) and -c (periods caught
// up per template at the first pass) from the command line.
#pragma once
#include <string>
#include <vector>

#include "platform/Printer.h"

namespace nuv2xls {

struct TScheduleOptions {
  int DelaySeconds = 0;
  int RetentionDays = 0;
  int CatchUpCount = 0;  // 0: no catch-up
};

// A delay beyond this would move a daily boundary past the next one.
constexpr int kMaxDelaySeconds = 86400;

// Scans every argument after the program path; a later option overrides an
// earlier one. An option's number may stand in the next argument ("-p 62"
// as "-p62"). A value that is not a 32-bit number, or is negative, counts as
// 0 and is reported; so is a delay above kMaxDelaySeconds.
TScheduleOptions ReadScheduleOptions(const std::vector<std::string>& arguments, TPrinter& printer);

// What keeps the command line (program path first) from being run: an
// option the task does not take, an option without its number (or with a
// negative one), a word where no word belongs; empty when it can run. The
// second argument, when it is no option, is the machine name.
std::string CommandLineProblem(const std::vector<std::string>& arguments);

}  // namespace nuv2xls
