// Every program's --help, --version and usage errors as a shell or a script
// meets them: exit codes, which stream, the texts; the manual page sources
// and the package's version agree with them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ToolRun.h"

using nuv2xls::test::RunCommand;
using nuv2xls::test::TRun;

namespace {

// A file that cannot be opened gives an empty string, so the comparison made by the caller fails
// instead of this function.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program with stdin at end of file, so it cannot wait for input, and with stderr sent to a
// file, so the two streams can be checked apart. The arguments are not quoted: the shell splits
// "SRV --version --help" into three words.
TRun Program(const std::string& program, const std::string& args) {
  // One file per test process: the tests of this file run in parallel.
  const std::string errPath = testing::TempDir() + "/usage-stderr-" + std::to_string(getpid()) + ".txt";
  // The literals around NUV2XLS_BIN_DIR are joined at compile time, so the macro has to be a
  // string literal itself.
  const std::string command = "'" NUV2XLS_BIN_DIR "/" + program + "' " + args + " </dev/null 2>'" + errPath + "'";
  TRun run = RunCommand(command);
  run.err = ReadAll(errPath);
  return run;
}

// The section is that of the manual page; it appears in the last line of the help and in the name
// of the page's source, as in docs/man/nuv2xls.8.md.
struct TProgram {
  std::string name, section;
};
// Drives the help, version and manual page tests, so a program added here needs the common form of
// help and a page source of its own.
const TProgram kPrograms[] = {
    {"nuv2xls", "8"}, {"nuv2xls-store", "1"}, {"nuv2xls-report", "1"}, {"nuv2xls-xls", "1"}, {"nuv2xls-events", "1"}};

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
  // The size is compared first: for a shorter text the unsigned subtraction would wrap round and
  // compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ProgramUsage, HelpAndVersionGoToStdoutWithExitZero) {
  for (const auto& program : kPrograms) {
    TRun version = Program(program.name, "--version");
    EXPECT_EQ(version.code, 0) << program.name;
    // Compared whole, so an extra line or a missing line end fails as well.
    EXPECT_EQ(version.out, program.name + " (nuv2xls) " NUV2XLS_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "") << program.name;

    // --help wins wherever it stands; the task neither registers nor connects.
    for (const std::string args : {"--help", "SRV --version --help"}) {
      TRun help = Program(program.name, args);
      EXPECT_EQ(help.code, 0) << program.name << " " << args;
      EXPECT_TRUE(StartsWith(help.out, program.name + ": ")) << help.out;
      // The blank line before "usage:" is part of the match: the usage has to be a paragraph of
      // its own after the description.
      EXPECT_NE(help.out.find("\n\nusage:\n  " + program.name + " "), std::string::npos) << help.out;
      EXPECT_NE(help.out.find("  --version  show the version and exit\n"), std::string::npos) << help.out;
      EXPECT_TRUE(EndsWith(help.out, "See the manual page " + program.name + "(" + program.section + ").\n"))
          << help.out;
      EXPECT_EQ(help.err, "") << program.name;
    }
  }
}

TEST(ProgramUsage, BadUsageExitsTwoWithTheReasonAndTheUsageOnStderr) {
  // An empty reason belongs to a call without arguments: no error line is expected then, and
  // stderr must begin with "usage:" at once.
  struct TCase {
    std::string program, args, reason;
  } cases[] = {
      {"nuv2xls", "--bogus", "nuv2xls: unknown option --bogus\n"},
      {"nuv2xls", "SRV -d30 --dry-run", "nuv2xls: unknown option --dry-run\n"},
      {"nuv2xls", "-d30 SRV", "nuv2xls: the server name comes first, not -d30\n"},
      {"nuv2xls-store", "", ""},
      {"nuv2xls-store", "--bogus", "nuv2xls-store: unknown option --bogus\n"},
      {"nuv2xls-store", "frobnicate x.db", "nuv2xls-store: unknown command frobnicate\n"},
      {"nuv2xls-store", "create", "nuv2xls-store: wrong arguments for create\n"},
      {"nuv2xls-store", "demo /nonexistent/x.db --hour 5", "nuv2xls-store: unknown option --hour\n"},
      {"nuv2xls-store", "show /nonexistent/x.db --from", "nuv2xls-store: the option --from needs a value\n"},
      {"nuv2xls-report", "", ""},
      {"nuv2xls-report", "--bogus", "nuv2xls-report: unknown option --bogus\n"},
      {"nuv2xls-report", "frobnicate", "nuv2xls-report: unknown command frobnicate\n"},
      {"nuv2xls-xls", "", ""},
      {"nuv2xls-xls", "--bogus", "nuv2xls-xls: unknown option --bogus\n"},
      {"nuv2xls-xls", "frobnicate x", "nuv2xls-xls: unknown command frobnicate\n"},
  };
  for (const auto& test : cases) {
    const TRun run = Program(test.program, test.args);
    const std::string what = test.program + " " + test.args;
    EXPECT_EQ(run.code, 2) << what;
    // The usage shown for an error must not land in stdout, where a script would take it for the
    // program's result.
    EXPECT_EQ(run.out, "") << what;
    // Reason and usage are matched as one piece, so nothing may stand between them.
    EXPECT_TRUE(StartsWith(run.err, test.reason + "usage:\n  " + test.program + " ")) << what << "\n" << run.err;
    EXPECT_TRUE(EndsWith(run.err, "Try '" + test.program + " --help' for more information.\n")) << run.err;
  }
  // A subcommand's own usage line: exit 2 too.
  struct TSubcommand {
    std::string program, args, err;
  } subcommands[] = {
      {"nuv2xls-report", "check", "usage: nuv2xls-report check TEMPLATE [--home DIR] [--store FILE]\n"},
      {"nuv2xls-xls", "streams", "usage: streams FILE\n"},
  };
  for (const auto& test : subcommands) {
    const TRun run = Program(test.program, test.args);
    EXPECT_EQ(run.code, 2) << test.args;
    // The whole of stderr is compared here: a subcommand gives its one usage line, without a
    // reason and without the hint to try --help.
    EXPECT_EQ(run.err, test.err) << test.args;
  }
}

// The manual page is written by hand beside the code: every option that
// --help shows must be in it.
TEST(ProgramUsage, ManualPagesCoverEveryOptionOfTheHelp) {
  // An option counts only at the start of the text or after a space, "[" or "|", so the hyphen in
  // nuv2xls-store is not taken for one. Group 2 is the name without that character: "[--home DIR]"
  // gives --home and "-d30" gives -d.
  const std::regex option(R"((^|[\s\[|])(--?[a-z][a-z-]*))");
  for (const auto& program : kPrograms) {
    const std::string source =
        std::string(NUV2XLS_SOURCE_DIR) + "/docs/man/" + program.name + "." + program.section + ".md";
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    const std::string page = ReadAll(source);
    const std::string help = Program(program.name, "--help").out;
    // A set, so an option that the help shows several times is looked up once.
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
      options.insert((*it)[2]);
    // Without a minimum, a help text in which the expression finds nothing would skip the loop
    // below and pass.
    EXPECT_GE(options.size(), 2u) << program.name;
    for (const std::string& name : options) {
      // Markdown escapes the hyphens of options: \-d, \-\-json.
      std::string escaped;
      for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      // Either spelling will do, as the page may show an option unescaped, for instance in a code
      // block.
      EXPECT_TRUE(page.find(name) != std::string::npos || page.find(escaped) != std::string::npos)
          << program.name << ": " << name << " is not in " << source;
    }
  }
}

TEST(ProgramUsage, PackageVersionIsTheProjectVersion) {
  const std::string changelog = ReadAll(std::string(NUV2XLS_SOURCE_DIR) + "/debian/changelog");
  // Only the start of the file is compared, which is the newest entry of a Debian changelog. The
  // closing bracket is matched too, so version 1.2 does not pass for an entry 1.2.1.
  EXPECT_TRUE(StartsWith(changelog, "nuv2xls (" NUV2XLS_PROJECT_VERSION ") ")) << changelog.substr(0, 80);
}

}  // namespace
