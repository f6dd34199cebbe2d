// The command-line texts every program shares: --help, --version and the
// exit code of a usage error.
#pragma once
#include <ostream>
#include <string>
#include <string_view>

namespace nuv2xls {

// A command line the program cannot take (unknown option, missing argument).
constexpr int kExitUsage = 2;

struct TProgramHelp {
  std::string Program;  // the program's name, as its manual page is named
  std::string Purpose;  // one line: what the program does
  std::string Usage;    // the synopsis, one line per form, each ending with "\n"
  std::string Details;  // options and notes after the synopsis; may be empty
};

// "nuv2xls-store (nuv2xls) 1.0.0\n".
std::string VersionText(std::string_view program);

// Purpose, usage, details and where the manual page is.
std::string HelpText(const TProgramHelp& help);

// When one of the arguments after the program path is exactly --help or
// --version, prints the help or the version on out and gives true (the
// program then ends with exit code 0); --help wins over --version.
bool PrintStandardOption(int argc, const char* const* argv, const TProgramHelp& help, std::ostream& out);

// "unknown option X" for an argument that begins with "-", else "unknown command X".
std::string UnknownArgument(std::string_view argument);

// Prints "program: message" (when there is one), the usage and a pointer to
// --help on err, and gives kExitUsage.
int UsageError(const TProgramHelp& help, std::string_view message, std::ostream& err);

}  // namespace nuv2xls
