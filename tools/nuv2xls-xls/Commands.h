// The subcommands of the workbook tool. Each takes its arguments (after the
// subcommand's name) and returns the exit code; failures throw.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "ToolOutput.h"

namespace nuv2xls::tool {

// The process's own argument strings, seen as views: nothing is copied, even
// for a command line of many thousands of arguments.
class TArgs {
 public:
  TArgs(const char* const* items, size_t count) : items_(items), count_(count) {}
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const { return items_[i]; }
  TArgs From(size_t first) const { return {items_ + first, count_ - first}; }

 private:
  const char* const* items_;
  size_t count_;
};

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

}  // namespace nuv2xls::tool
