// build TEMPLATE OUT --time T [--period MINUTES] [--server SRV]: one report
// built now, by the same builder the task uses.
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "ReportCommands.h"
#include "platform/FormatSettings.h"
#include "platform/Printer.h"
#include "platform/ScanInto.h"
#include "report/EventLogTableSource.h"
#include "report/ReportBuilder.h"
#include "task/Templates.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryFactory.h"
#include "xlsx/WorkbookFile.h"

namespace nuv2xls::tool {

namespace {

// All six numbers must be read before IsValidDate sees them, and the remaining tests bound the
// clock part, so "31.02.2024 10:00:00" throws just as "10:00" does. The result is the day number
// plus a fraction of a day: a time of 12:00:00 adds 0.5.
TDateTime ParseReportTime(const std::string& text) {
  int32_t d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
  if (ScanInto(text.c_str(), "%d.%d.%d %d:%d:%d", &d, &m, &y, &h, &n, &s) != 6 || !IsValidDate(y, m, d) || h < 0 ||
      h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
    throw std::invalid_argument("--time wants \"dd.mm.yyyy hh:nn:ss\", not \"" + text + "\"");
  return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

// std::stoi stops at the first character that is not part of the number, so the count of
// characters used is compared with the whole length: "15min" uses 2 of 5 and is refused.
int ParsePeriod(const std::string& text) {
  size_t used = 0;
  int minutes = 0;
  try {
    minutes = std::stoi(text, &used);
  } catch (const std::exception&) {
    // Zero characters used differs from the length of any text that is not empty; an empty
    // argument does match it, and is refused because minutes is still 0.
    used = 0;
  }
  if (used != text.size() || minutes <= 0) throw std::invalid_argument("--period wants a number of minutes");
  return minutes;
}

}  // namespace

int RunBuild(const TReportArgs& args, TToolOutput& output) {
  std::vector<std::string> files;
  std::string timeText, server;
  int period = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--time" && hasValue)
      timeText = args[++i];
    else if (arg == "--period" && hasValue)
      period = ParsePeriod(args[++i]);
    else if (arg == "--server" && hasValue)
      server = args[++i];
    else
      files.push_back(arg);
  }
  if (files.size() != 2 || timeText.empty())
    throw std::invalid_argument(
        "usage: nuv2xls-report build TEMPLATE OUT --time \"dd.mm.yyyy hh:nn:ss\" [--period MINUTES] [--server SRV]");
  const TDateTime reportTime = ParseReportTime(timeText);
  // Zero can only mean that --period was not given, since ParsePeriod refuses it. The period is
  // then taken from the template's file name, without its folder.
  if (period == 0) {
    int64_t shift = 0;
    const int64_t parsed = ParseTemplateName(std::filesystem::path(files[0]).filename().string(), shift);
    // The parsed period is 64 bits wide and the builder gets an int, so the upper bound has to be
    // tested before the cast below.
    if (parsed <= 0 || parsed > INT32_MAX)
      throw std::invalid_argument("the template's name gives no period: say --period MINUTES");
    period = static_cast<int>(parsed);
  }

  std::unique_ptr<TTelemetryLink> link = CreateTelemetryLink();
  const TLinkHandle handle = link->rlkConnect(".", server.c_str(), 0, 0, 0);
  if (handle == 0 || !link->rlkIsConnected(handle))
    throw std::runtime_error("cannot connect to the telemetry store of server \"" + server +
                             "\": " + link->ConnectError());
  StatusClassCatalogue classes;
  LoadStatusClasses(classes, *link, handle);
  TStreamPrinter printer(2);
  TEventLogTableSource events(*link, handle, &classes, printer);
  TReportBuilder builder(
      *link, handle, printer, [] { return std::make_unique<TWorkbookFile>(); }, &events);
  // BuildReport gives its failure back as text, empty on success. The link is disconnected first
  // and the text thrown afterwards, so a report that failed this way still releases its handle.
  const std::string error = builder.BuildReport(files[1], files[0], period, reportTime);
  link->rlkDisconnect(handle);
  if (!error.empty()) throw std::runtime_error(error);
  output.Row({{"report", files[1]},
              {"time", TFormatSettings::Russian().TimeText(reportTime)},
              {"period", static_cast<int64_t>(period)}},
             "built " + files[1]);
  return 0;
}

}  // namespace nuv2xls::tool
