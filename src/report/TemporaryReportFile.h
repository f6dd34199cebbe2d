// The name a report is saved under before it is renamed over the report:
// "<report>.tmp<pid>" beside it. The builder makes it; the first pass of the
// task recognises the ones a killed process left behind.
#pragma once
#include <string>

namespace nuv2xls {

std::string TemporaryReportPath(const std::string& reportFile, long pid);

// The process id in a name "<stem>.xls.tmp<digits>" (".xls" in any letter
// case), or 0 when the name is not of that form.
long TemporaryReportOwner(const std::string& name);

}  // namespace nuv2xls
