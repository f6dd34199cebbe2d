// nuv2xls-store: creates, fills and shows the embedded telemetry stores.
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "CsvReader.h"
#include "DemoStore.h"
#include "PgStore.h"
#include "StoreImport.h"
#include "StoreShow.h"
#include "StoreWriter.h"
#include "telemetry/TelemetryTime.h"

using namespace nuv2xls;

namespace {

int Usage() {
  std::cerr << "usage:\n"
               "  nuv2xls-store create STORE\n"
               "  nuv2xls-store import STORE KIND FILE.csv\n"
               "      KIND:";
  for (const auto& kind : ImportKinds()) std::cerr << " " << kind;
  std::cerr << "\n"
               "  nuv2xls-store show STORE\n"
               "  nuv2xls-store server-time STORE \"dd.mm.yyyy hh:nn:ss\"|clock\n"
               "  nuv2xls-store demo STORE [--day dd.mm.yyyy | --from \"dd.mm.yyyy hh:nn:ss\" --to \"...\"]\n"
               "STORE: a store file, or pg:SERVER for the schema of SERVER in the PostgreSQL\n"
               "database that NUV2XLS_TELEMETRY names\n";
  return 2;
}

int64_t TimeArgument(const std::string& text) {
  TTelemetryTime t;
  if (!ParseTelemetryTime(text, t)) throw EStoreError("not a time dd.mm.yyyy hh:nn:ss: " + text);
  return t.Unix;
}

TDemoRange DemoRange(const std::vector<std::string>& args) {
  TDemoRange range = DefaultDemoRange(static_cast<int64_t>(std::time(nullptr)));
  bool from = false, to = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) throw EStoreError("the option " + args[i] + " needs a value");
    const std::string& value = args[i + 1];
    if (args[i] == "--day") {
      range.From = TimeArgument(value + " 00:00:00");
      range.To = TimeArgument(value + " 23:59:00");
      from = to = true;
    } else if (args[i] == "--from") {
      range.From = TimeArgument(value);
      from = true;
    } else if (args[i] == "--to") {
      range.To = TimeArgument(value);
      to = true;
    } else {
      throw EStoreError("unknown option " + args[i]);
    }
  }
  if (from && !to) range.To = range.From + 86400 - 60;
  return range;
}

int Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const std::optional<std::string> pg = args.size() >= 2 ? PgStoreServer(args[1]) : std::nullopt;
  if (command == "create" && args.size() == 2) {
    if (pg)
      CreatePgStore(*pg);
    else
      TStoreWriter::Create(args[1]);
    std::cout << "created " << args[1] << "\n";
  } else if (command == "import" && args.size() == 4) {
    int rows = pg ? ImportPgCsv(*pg, args[2], args[3], std::cerr) : ImportCsv(args[1], args[2], args[3], std::cerr);
    std::cout << "imported " << rows << " rows of " << args[2] << " from " << args[3] << "\n";
  } else if (command == "show" && args.size() == 2) {
    if (pg)
      ShowPgStore(*pg, std::cout);
    else
      ShowStore(args[1], std::cout);
  } else if (command == "server-time" && args.size() == 3) {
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
    const TDemoRange range = DemoRange({args.begin() + 2, args.end()});
    if (pg)
      BuildPgDemoStore(*pg, range, std::cout);
    else
      BuildDemoStore(args[1], range, std::cout);
  } else {
    return Usage();
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::cerr << "nuv2xls-store: " << e.what() << "\n";
    return 1;
  }
}
