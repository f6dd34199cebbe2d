// nuv2xls-xls: inspects and copies .xls files through the engine's own layers.
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Commands.h"
#include "platform/ProgramHelp.h"

namespace {
nuv2xls::TProgramHelp Help() {
  nuv2xls::TProgramHelp help{"nuv2xls-xls", "inspects and copies .xls files through the engine's own layers",
                             "  nuv2xls-xls [--json] COMMAND ARGS\n", "  --json     one JSON object per line\n"};
  // The details start with the --json line, and the table's usage lines follow in table order.
  for (const auto& command : nuv2xls::tool::Commands()) help.Details += std::string("  ") + command.usage + '\n';
  return help;
}

int Usage(const std::string& message = "") { return nuv2xls::UsageError(Help(), message, std::cerr); }
}  // namespace

int main(int argc, char** argv) {
  if (nuv2xls::PrintStandardOption(argc, argv, Help(), std::cout)) return 0;
  bool json = false;
  // The options are taken out of argv itself, which the program may rewrite.
  int kept = 1;
  // Moves the other arguments down over each --json, wherever it stands: "info --json a.xls"
  // becomes "info a.xls" with kept at 3. Since kept never passes i, no argument is overwritten
  // before it is read.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--json")
      json = true;
    else
      argv[kept++] = argv[i];
  }
  // args views argv, so this must come after the loop has settled its contents.
  const nuv2xls::tool::TArgs args(argv + 1, static_cast<size_t>(kept - 1));
  if (args.empty()) return Usage();
  nuv2xls::tool::TToolOutput output(std::cout, std::cerr, json);
  for (const auto& command : nuv2xls::tool::Commands()) {
    if (args[0] != command.name) continue;
    try {
      return command.run(args.From(1), output);
    } catch (const std::invalid_argument& usage) {
      // std::invalid_argument is a std::exception too, so it is caught first to give the usage
      // exit code and not 1.
      output.Error(usage.what());
      return nuv2xls::kExitUsage;
    } catch (const std::exception& failure) {
      output.Error(failure.what());
      return 1;
    }
  }
  // Reached only when no name in the table matches, since a match returns from inside the loop.
  return Usage(nuv2xls::UnknownArgument(args[0]));
}
