// The subcommands of the workbook tool. Each takes its arguments (after the
// subcommand's name) and returns the exit code; failures throw.
#pragma once
#include <string>
#include <vector>

#include "ToolOutput.h"

namespace nuv2xls::tool {

using TArgs = std::vector<std::string>;

struct TCommand {
  const char* name;
  const char* usage;
  int (*run)(const TArgs& args, TToolOutput& output);
};

int RunStreams(const TArgs& args, TToolOutput& output);
int RunCopy(const TArgs& args, TToolOutput& output);
int RunRecords(const TArgs& args, TToolOutput& output);
int RunInfo(const TArgs& args, TToolOutput& output);
int RunRoundtrip(const TArgs& args, TToolOutput& output);

// Every subcommand, in the order the usage text lists them.
const std::vector<TCommand>& Commands();

} // namespace nuv2xls::tool
