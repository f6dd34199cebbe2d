// The subcommands of the workbook tool. Each takes its arguments (after the
// subcommand's name) and returns the exit code; failures throw.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "ToolOutput.h"

namespace nuv2xls::tool {

// Views of the process's own argument strings: nothing is copied.
using TArgs = std::span<const std::string_view>;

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
