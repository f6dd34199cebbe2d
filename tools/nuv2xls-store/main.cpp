// nuv2xls-store: creates, fills and shows the embedded telemetry stores.
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CsvReader.h"
#include "DemoStore.h"
#include "PgStore.h"
#include "StoreImport.h"
#include "StoreShow.h"
#include "StoreShowEvents.h"
#include "StoreWriter.h"
#include "platform/ProgramHelp.h"
#include "telemetry/TelemetryTime.h"

using namespace nuv2xls;

namespace {

// A command line the tool cannot take; the usage follows the message.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The kinds come from ImportKinds() on each call, so the KIND line lists just what that function
// returns. Each kind brings its own leading space, which is why the text before it ends at the
// colon.
TProgramHelp Help() {
  std::string kinds;
  for (const auto& kind : ImportKinds()) kinds += " " + kind;
  return {"nuv2xls-store", "creates, fills and shows the embedded telemetry stores",
          "  nuv2xls-store create STORE\n"
          "  nuv2xls-store import STORE KIND FILE.csv\n"
          "  nuv2xls-store show STORE [--day dd.mm.yyyy | --from \"dd.mm.yyyy hh:nn:ss\" [--to \"...\"]]\n"
          "  nuv2xls-store server-time STORE \"dd.mm.yyyy hh:nn:ss\"|clock\n"
          "  nuv2xls-store demo STORE [--day dd.mm.yyyy | --from \"dd.mm.yyyy hh:nn:ss\" [--to \"...\"]]\n",
          "  KIND is one of:" + kinds +
              "\n"
              "  show lists the points, the archives with their spans and, for a range, its events.\n"
              "  import and demo show their progress on stderr when it is a terminal.\n"};
}

// Returns what UsageError gives, which Run and main pass on as the exit code of the process.
int Usage(const std::string& message = "") { return UsageError(Help(), message, std::cerr); }

// Gives Unix seconds. Text that does not parse throws EUsageError, so main answers with the usage
// and not with a plain failure.
int64_t TimeArgument(const std::string& text) {
  TTelemetryTime t;
  if (!ParseTelemetryTime(text, t)) throw EUsageError("not a time dd.mm.yyyy hh:nn:ss: " + text);
  return t.Unix;
}

// --day, or --from with an optional --to (a day from --from); the demo's range
// otherwise. A day ends at its last minute (the demo's step) or, with
// toLastSecond, at its last second.
TDemoRange RangeArguments(const std::vector<std::string>& args, bool toLastSecond) {
  // An offset from the first second of a day: 86399 reaches 23:59:59 and 86340 reaches 23:59:00,
  // the same ends that --day writes out as text below.
  const int64_t dayEnd = toLastSecond ? 86400 - 1 : 86400 - 60;
  // Options overwrite only the end they name, so --to alone keeps the default start.
  TDemoRange range = DefaultDemoRange(static_cast<int64_t>(std::time(nullptr)));
  bool from = false, to = false;
  // Options are read in pairs of name and value. An odd count leaves a last name without a value,
  // which throws before args[i + 1] is read.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) throw EUsageError("the option " + args[i] + " needs a value");
    const std::string& value = args[i + 1];
    if (args[i] == "--day") {
      range.From = TimeArgument(value + " 00:00:00");
      range.To = TimeArgument(value + (toLastSecond ? " 23:59:59" : " 23:59:00"));
      // Marking both ends as given keeps the fallback after the loop away from the day's end. A
      // later --from then moves only the start.
      from = to = true;
    } else if (args[i] == "--from") {
      range.From = TimeArgument(value);
      from = true;
    } else if (args[i] == "--to") {
      range.To = TimeArgument(value);
      to = true;
    } else {
      throw EUsageError("unknown option " + args[i]);
    }
  }
  // With --from alone the end is counted from the start given, not from midnight: a start at Unix
  // time 1000000 ends at 1086399 for show and at 1086340 for demo.
  if (from && !to) range.To = range.From + dayEnd;
  return range;
}

// args must not be empty; main checks that. Each branch tests the argument count along with the
// name, so a known command with a wrong count falls through to the last branch and gets its own
// message there.
int Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  // A value here sends every command down its Pg branch; without one, args[1] is used as the path
  // of a store file.
  const std::optional<std::string> pg = args.size() >= 2 ? PgStoreServer(args[1]) : std::nullopt;
  if (command == "create" && args.size() == 2) {
    if (pg)
      CreatePgStore(*pg);
    else
      TStoreWriter::Create(args[1]);
    std::cout << "created " << args[1] << "\n";
  } else if (command == "import" && args.size() == 4) {
    // Progress goes to stderr, so stdout carries only the result line.
    int rows = pg ? ImportPgCsv(*pg, args[2], args[3], std::cerr) : ImportCsv(args[1], args[2], args[3], std::cerr);
    std::cout << "imported " << rows << " rows of " << args[2] << " from " << args[3] << "\n";
  } else if (command == "show" && args.size() >= 2) {
    const bool events = args.size() > 2;
    // The options are parsed even when there are none, but the range is used only if events is
    // set. Parsing comes before any output, so a bad option prints no partial listing.
    const TDemoRange range = RangeArguments({args.begin() + 2, args.end()}, true);
    if (events && pg) throw EUsageError("events of a range are listed for store files only");
    if (pg)
      ShowPgStore(*pg, std::cout);
    else
      ShowStore(args[1], std::cout);
    if (events) ShowEvents(args[1], range.From, range.To, std::cout);
  } else if (command == "server-time" && args.size() == 3) {
    // For "clock" the value is nullopt, which makes SetMeta remove the key; otherwise it is the
    // time as decimal Unix seconds. A bad time throws here, before either kind of store is opened.
    const std::optional<std::string> value =
        args[2] == "clock" ? std::nullopt : std::optional(std::to_string(TimeArgument(args[2])));
    if (pg) {
      SetPgServerTime(*pg, value);
    } else {
      TStoreWriter w(args[1]);
      w.Begin();
      w.SetMeta("server_time", value);
      w.Commit();
    }
  } else if (command == "demo" && args.size() >= 2) {
    const TDemoRange range = RangeArguments({args.begin() + 2, args.end()}, false);
    if (pg)
      BuildPgDemoStore(*pg, range, std::cout);
    else
      BuildDemoStore(args[1], range, std::cout);
  } else {
    const bool known = command == "create" || command == "import" || command == "show" || command == "server-time" ||
                       command == "demo";
    return Usage(known ? "wrong arguments for " + command : UnknownArgument(command));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintStandardOption(argc, argv, Help(), std::cout)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Run reads args[0] unchecked, so an empty command line has to end here.
  if (args.empty()) return Usage();
  try {
    return Run(args);
  } catch (const EUsageError& e) {
    // EUsageError is also a std::exception, so this handler must stay ahead of the general one, or
    // a wrong command line would end with code 1 and no usage.
    return Usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "nuv2xls-store: " << e.what() << "\n";
    return 1;
  }
}
