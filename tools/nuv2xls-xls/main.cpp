// nuv2xls-xls: inspects and copies .xls files through the engine's own layers.
#include <exception>
#include <iostream>
#include <string_view>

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
  // The options are taken out of argv itself, which the program may rewrite.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--json")
      json = true;
    else
      argv[kept++] = argv[i];
  }
  const nuv2xls::tool::TArgs args(argv + 1, static_cast<size_t>(kept - 1));
  if (args.empty()) return Usage();
  nuv2xls::tool::TToolOutput output(std::cout, std::cerr, json);
  for (const auto& command : nuv2xls::tool::Commands()) {
    if (args[0] != command.name) continue;
    try {
      return command.run(args.From(1), output);
    } catch (const std::exception& failure) {
      output.Error(failure.what());
      return 1;
    }
  }
  return Usage();
}
