// nuv2xls-report: for template authors. `check` lists a template's links and
// what the report builder would stumble on; `build` builds one report now;
// `outbox` lists the report messages queued for another attempt.
#include <exception>
#include <iostream>
#include <string>

#include "ReportCommands.h"
#include "platform/ProgramHelp.h"

namespace {
// The one source of the help text, used both for the standard options and for usage errors.
const nuv2xls::TProgramHelp kHelp{
    "nuv2xls-report", "checks a template's links and builds one report, for template authors",
    "  nuv2xls-report [--json] check TEMPLATE [--home DIR] [--store FILE]\n"
    "  nuv2xls-report [--json] build TEMPLATE OUT --time \"dd.mm.yyyy hh:nn:ss\" [--period MINUTES] [--server SRV]\n"
    "  nuv2xls-report [--json] outbox [--home DIR | --server SRV]\n",
    "  check      every link with its form, and what the report builder would stumble on (exit 1)\n"
    "  build      one report now from the store of SRV, or $NUV2XLS_TELEMETRY (exit 1 on failure)\n"
    "  outbox     the report messages queued for another try, and why, in DIR or the installed\n"
    "             instance of SRV (/var/lib/nuv2xls/SRV), else $NUV2XLS_HOME\n"
    "  --json     one JSON object per line\n"};

int Usage(const std::string& message = "") { return nuv2xls::UsageError(kHelp, message, std::cerr); }
}  // namespace

// Strips --json, takes the first remaining word as the subcommand and hands it the rest. The
// subcommand's return value becomes the exit code; exceptions are turned into exit codes here and
// nowhere deeper.
int main(int argc, char** argv) {
  if (nuv2xls::PrintStandardOption(argc, argv, kHelp, std::cout)) return 0;
  bool json = false;
  nuv2xls::tool::TReportArgs args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Accepted at any position, before or after the subcommand, so no subcommand ever sees it
    // among its own arguments.
    if (arg == "--json")
      json = true;
    else
      args.push_back(arg);
  }
  if (args.empty()) return Usage();
  nuv2xls::tool::TToolOutput output(std::cout, std::cerr, json);
  // The test for an empty list above is what makes begin() + 1 valid here.
  const nuv2xls::tool::TReportArgs rest(args.begin() + 1, args.end());
  try {
    if (args[0] == "check") return nuv2xls::tool::RunCheck(rest, output);
    if (args[0] == "build") return nuv2xls::tool::RunBuild(rest, output);
    if (args[0] == "outbox") return nuv2xls::tool::RunOutbox(rest, output);
  } catch (const std::invalid_argument& usage) {
    // std::invalid_argument is also a std::exception, so its handler has to come first; otherwise
    // a mistyped command line would end with exit code 1 instead of kExitUsage.
    std::cerr << usage.what() << '\n';
    return nuv2xls::kExitUsage;
  } catch (const std::exception& failure) {
    output.Error(failure.what());
    return 1;
  }
  // Reached only when no subcommand matched, because each branch above returns.
  return Usage(nuv2xls::UnknownArgument(args[0]));
}
