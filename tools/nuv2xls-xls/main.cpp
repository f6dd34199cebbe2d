// nuv2xls-xls: inspects and copies .xls files through the engine's own layers.
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace {
int Usage() {
  std::cerr << "usage: nuv2xls-xls [--json] COMMAND ARGS\n";
  for (const auto& command : nuv2xls::tool::Commands()) std::cerr << "  " << command.usage << '\n';
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::vector<std::string_view> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json")
      json = true;
    else
      args.push_back(arg);
  }
  if (args.empty()) return Usage();
  nuv2xls::tool::TToolOutput output(std::cout, std::cerr, json);
  for (const auto& command : nuv2xls::tool::Commands()) {
    if (args[0] != command.name) continue;
    try {
      return command.run(nuv2xls::tool::TArgs(args).subspan(1), output);
    } catch (const std::exception& failure) {
      output.Error(failure.what());
      return 1;
    }
  }
  return Usage();
}
