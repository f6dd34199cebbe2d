// nuv2xls-events: the event log viewer of a telemetry server as a web page
// for the operators. Opens the server's store like the report task, serves
// the page and its API until SIGTERM or SIGINT.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "eventlog/TickSource.h"
#include "platform/Paths.h"
#include "platform/Printer.h"
#include "platform/ProgramHelp.h"
#include "platform/StopWait.h"
#include "platform/SystemdNotify.h"
#include "telemetry/SqliteTelemetryLink.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryFactory.h"
#include "viewer/ViewerOptions.h"
#include "viewer/ViewerServer.h"

namespace {

const nuv2xls::TProgramHelp kHelp{
    "nuv2xls-events", "serves the event log of a telemetry server as a web page for the operators",
    "  nuv2xls-events SRV [--listen HOST:PORT] [--token-file FILE]\n",
    "  SRV                  the server whose store is read: Telemetry/SRV.db of the program's folder,\n"
    "                       or $NUV2XLS_TELEMETRY\n"
    "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8642)\n"
    "  --token-file FILE    access token the page asks for once (mode 600); needed for any\n"
    "                       address other than a loopback one\n"};

int Fail(const std::string& message) {
  std::cerr << "nuv2xls-events: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nuv2xls;
  signal(SIGPIPE, SIG_IGN);
  if (PrintStandardOption(argc, argv, kHelp, std::cout)) return 0;
  TViewerOptions options;
  try {
    options = ParseViewerOptions({argv + 1, argv + argc});
  } catch (const EUsageError& e) {
    return UsageError(kHelp, e.what(), std::cerr);
  }

  const bool loopback = IsLoopbackHost(options.Host);
  std::string token;
  if (!loopback && options.TokenFile.empty()) {
    return UsageError(
        kHelp, "listening on " + options.Host + " (not a loopback address) needs an access token: --token-file FILE",
        std::cerr);
  }
  if (!options.TokenFile.empty()) {
    try {
      token = ReadAccessToken(options.TokenFile);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }

  std::string storePath;
  if (const char* file = std::getenv("NUV2XLS_TELEMETRY"); file && *file)
    storePath = file;
  else
    storePath = TSqliteTelemetryLink::StorePath(options.Server.c_str());
  if (storePath.empty()) return Fail("no store for the server name \"" + options.Server + "\"");

  // The writer first: it switches the store to WAL before the reader opens it.
  std::unique_ptr<TEventLogWriter> writer;
  try {
    writer = std::make_unique<TEventLogWriter>(storePath);
  } catch (const EEventLogWrite& e) {
    return Fail(e.what());
  }
  std::unique_ptr<TTelemetryLink> link = CreateTelemetryLink();
  const TLinkHandle handle = link->rlkConnect(".", options.Server.c_str(), 0, 0, 0);
  if (handle == 0) return Fail("cannot open the telemetry store " + storePath);
  StatusClassCatalogue classes;
  LoadStatusClasses(classes, *link, handle);
  TMonotonicTickSource ticks;
  TViewerStore store{*link, handle, classes, *writer, ticks};
  // Each page reads through a connection of its own.
  store.Connect = [server = options.Server] {
    TViewerLink own{CreateTelemetryLink(), 0};
    own.Handle = own.Link->rlkConnect(".", server.c_str(), 0, 0, 0);
    return own;
  };

  TViewerServerSettings settings;
  settings.ProgramFolder = ProgramFolder();
  settings.AccessToken = token;
  settings.Loopback = loopback;
  settings.ServerName = options.Server;
  settings.Shifts = ShiftRuleFromTemplates(JoinPath(settings.ProgramFolder, "Reports/Templates"));
  // What the pages' lists may take together (MB); by default a quarter of the memory.
  if (const char* mb = std::getenv("NUV2XLS_EVENTS_MEMORY_MB"); mb && std::atol(mb) > 0)
    settings.Sessions.MemoryBytes = static_cast<size_t>(std::atol(mb)) << 20;
  TViewerServer server(store, settings);
  std::string error;
  if (!server.Bind(options.Host, options.Port, error)) return Fail(error);

  std::unique_ptr<TSignalStopEvent> stop = TSignalStopEvent::Install();
  if (!stop) return Fail("cannot set up the stop signals");
  bool served = true;
  std::atomic<bool> ended{false};
  std::thread serving([&] {
    served = server.Serve();
    ended = true;
  });
  TStreamPrinter printer(1);
  const std::string shown = options.Host.find(':') != std::string::npos ? "[" + options.Host + "]" : options.Host;
  printer.d_printf("nuv2xls-events: server " + options.Server + ", store " + storePath + ", page http://" + shown +
                   ":" + std::to_string(server.BoundPort()) + "/");
  printer.d_printf("Смены: " + std::to_string(settings.Shifts.Period) + " мин от " +
                   std::to_string(settings.Shifts.Shift) + " мин после полуночи" +
                   (settings.Shifts.Source.empty() ? " (по умолчанию)" : " (шаблон " + settings.Shifts.Source + ")"));
  NotifyServiceManager("READY=1");
  while (!ended && stop->Wait(500) == TWaitResult::TimedOut) {}
  NotifyServiceManager("STOPPING=1");
  // A stop before the listening loop has started would be lost.
  while (!ended && !server.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.Stop();
  serving.join();
  link->rlkDisconnect(handle);
  printer.d_printf("nuv2xls-events: stopped");
  return served ? 0 : 1;
}
