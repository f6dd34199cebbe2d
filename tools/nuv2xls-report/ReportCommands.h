// The subcommands of the template tool; failures throw.
#pragma once
#include <string>
#include <vector>

#include "ToolOutput.h"

namespace nuv2xls::tool {

using TReportArgs = std::vector<std::string>;

int RunCheck(const TReportArgs& args, TToolOutput& output);
int RunBuild(const TReportArgs& args, TToolOutput& output);
int RunOutbox(const TReportArgs& args, TToolOutput& output);

}  // namespace nuv2xls::tool
