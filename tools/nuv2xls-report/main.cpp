// nuv2xls-report: for template authors. `check` lists a template's links and
// what the report builder would stumble on; `build` builds one report now;
// `outbox` lists the report messages queued for another attempt.
#include <exception>
#include <iostream>
#include <string>

#include "ReportCommands.h"

namespace {
int Usage() {
  std::cerr << "usage: nuv2xls-report [--json] check TEMPLATE [--home DIR] [--store FILE]\n"
               "       nuv2xls-report [--json] build TEMPLATE OUT --time \"dd.mm.yyyy hh:nn:ss\""
               " [--period MINUTES] [--server SRV]\n"
               "       nuv2xls-report [--json] outbox\n";
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  bool json = false;
  nuv2xls::tool::TReportArgs args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--json")
      json = true;
    else
      args.push_back(arg);
  }
  if (args.empty()) return Usage();
  nuv2xls::tool::TToolOutput output(std::cout, std::cerr, json);
  const nuv2xls::tool::TReportArgs rest(args.begin() + 1, args.end());
  try {
    if (args[0] == "check") return nuv2xls::tool::RunCheck(rest, output);
    if (args[0] == "build") return nuv2xls::tool::RunBuild(rest, output);
    if (args[0] == "outbox") return nuv2xls::tool::RunOutbox(rest, output);
  } catch (const std::invalid_argument& usage) {
    std::cerr << usage.what() << '\n';
    return 2;
  } catch (const std::exception& failure) {
    output.Error(failure.what());
    return 1;
  }
  return Usage();
}
