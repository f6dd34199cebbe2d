/*
 * Builds the texts with which a command-line program describes itself, and answers the two
 * standard options or reports a usage error with them. The texts are pure functions of their
 * arguments; only the two printing functions touch a stream, and the caller supplies it.
 */
#include "platform/ProgramHelp.h"

#include "platform/Version.h"

namespace nuv2xls {

namespace {

// Only the exact name "nuv2xls" gets section 8; "nuv2xls-store" gives "nuv2xls-store(1)".
std::string ManualPage(const std::string& program) { return program + (program == "nuv2xls" ? "(8)" : "(1)"); }

}  // namespace

std::string VersionText(std::string_view program) { return std::string(program) + " (nuv2xls) " NUV2XLS_VERSION "\n"; }

std::string HelpText(const TProgramHelp& help) {
  std::string text = help.Program + ": " + help.Purpose + "\n\nusage:\n" + help.Usage;
  if (!help.Details.empty()) text += "\n" + help.Details;
  text += "\n  --help     show this text and exit\n  --version  show the version and exit\n";
  text += "\nSee the manual page " + ManualPage(help.Program) + ".\n";
  return text;
}

bool PrintStandardOption(int argc, const char* const* argv, const TProgramHelp& help, std::ostream& out) {
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    // A null entry is read as an empty argument, because a string_view must not be built from a
    // null pointer.
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--help") {
      out << HelpText(help);
      return true;
    }
    // Only remembered here, so that a --help further along still wins.
    version = version || arg == "--version";
  }
  if (version) out << VersionText(help.Program);
  return version;
}

std::string UnknownArgument(std::string_view argument) {
  // substr(0, 1) also accepts an empty argument, which then counts as a command.
  return (argument.substr(0, 1) == "-" ? "unknown option " : "unknown command ") + std::string(argument);
}

int UsageError(const TProgramHelp& help, std::string_view message, std::ostream& err) {
  if (!message.empty()) err << help.Program << ": " << message << "\n";
  err << "usage:\n" << help.Usage << "Try '" << help.Program << " --help' for more information.\n";
  return kExitUsage;
}

}  // namespace nuv2xls
