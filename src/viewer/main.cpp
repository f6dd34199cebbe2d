// nuv2xls-events: the event log viewer of a telemetry server as a web page
// for the operators. Opens the server's store like the report task, serves
// the page and its API until SIGTERM or SIGINT; "passwd NAME" sets an
// operator's password in the accounts file.
#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "eventlog/TickSource.h"
#include "platform/Paths.h"
#include "platform/Printer.h"
#include "platform/ProgramHelp.h"
#include "platform/StopWait.h"
#include "platform/SystemdNotify.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryFactory.h"
#include "viewer/OperatorAccounts.h"
#include "viewer/ViewerOptions.h"
#include "viewer/ViewerServer.h"

namespace {

using namespace nuv2xls;

// The defaults named in this text are set elsewhere, so a change to one of them has to be made
// here as well.
const TProgramHelp kHelp{
    "nuv2xls-events", "serves the event log of a telemetry server as a web page for the operators",
    "  nuv2xls-events SRV [--listen HOST:PORT] [--accounts FILE] [--tls-cert FILE --tls-key FILE]\n"
    "  nuv2xls-events passwd NAME [--accounts FILE] [--remove]\n",
    "  SRV                  the server whose store is read: Telemetry/SRV.db of the program's folder,\n"
    "                       or $NUV2XLS_TELEMETRY\n"
    "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8642); an address other than a\n"
    "                       loopback one needs TLS, and operators log in\n"
    "  --accounts FILE      operators log in with the accounts of FILE (default for an address other\n"
    "                       than a loopback one: /etc/nuv2xls/operators)\n"
    "  --tls-cert FILE      the server's certificate chain (PEM): the page is served over HTTPS\n"
    "  --tls-key FILE       its private key (PEM, not readable by others)\n"
    "  passwd NAME          sets the password of operator NAME (read from the terminal, or one line\n"
    "                       of standard input); with --remove, removes the account\n"};

// Returns the exit code 1, so that callers can write "return Fail(...)" in one step.
int Fail(const std::string& message) {
  std::cerr << "nuv2xls-events: " << message << "\n";
  return 1;
}

// One line of the terminal without echo, or of standard input.
bool ReadPassword(const char* prompt, std::string& line) {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  // Prompts and echo changes apply to a terminal only; piped input is read as it comes.
  if (terminal) {
    // The prompt goes to standard error, which keeps standard output for the result message.
    std::cerr << prompt << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so stray keys do not become part of
    // the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Restored whether or not the read succeeded; otherwise the operator's shell would be left
    // without echo.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter that ended the line was not echoed, so the cursor is still on the prompt's line.
    std::cerr << "\n";
  }
  // getline drops only the "\n"; a line piped in with CRLF would otherwise keep "\r" as a password
  // character.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return read;
}

int Passwd(const TViewerOptions& options) {
  const std::string path = options.Accounts.empty() ? kDefaultAccountsFile : options.Accounts;
  // In this mode the option parser's Server field carries the operator's NAME.
  const std::string& name = options.Server;
  if (const std::string error = OperatorNameError(name); !error.empty()) return Fail(error);
  try {
    if (options.Remove) {
      // An empty hash asks Store to remove the account; false means that there was none under this
      // name.
      if (!TOperatorAccounts::Store(path, name, "")) return Fail("no account \"" + name + "\" in " + path);
      std::cout << "nuv2xls-events: account \"" << name << "\" removed from " << path << "\n";
      return 0;
    }
    std::string password, again;
    if (!ReadPassword(("Пароль оператора " + name + ": ").c_str(), password)) return Fail("no password given");
    if (password.size() < kMinPasswordLength)
      return Fail("the password must have at least " + std::to_string(kMinPasswordLength) + " characters");
    // Only a terminal is asked twice, since a typing slip there is invisible; piped input needs
    // just one line.
    if (isatty(STDIN_FILENO) && (!ReadPassword("Повторите пароль: ", again) || again != password))
      return Fail("the passwords differ");
    TOperatorAccounts::Store(path, name, HashPassword(password));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::cout << "nuv2xls-events: password of \"" << name << "\" set in " << path << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the browser has closed then fails with EPIPE instead of ending the
  // whole process.
  signal(SIGPIPE, SIG_IGN);
  // A fixed trim threshold: with glibc's sliding one, freeing the large buffers
  // of a workbook export raises it, and each request thread's arena then keeps
  // its export's memory (about 90 MB for 70,000 rows as .xlsx, per worker).
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  if (PrintStandardOption(argc, argv, kHelp, std::cout)) return 0;
  TViewerOptions options;
  try {
    options = ParseViewerOptions({argv + 1, argv + argc});
  } catch (const EUsageError& e) {
    return UsageError(kHelp, e.what(), std::cerr);
  }
  // Handled before the store and the network are touched, so a password can be set without a
  // telemetry server's store.
  if (options.Passwd) return Passwd(options);

  const bool loopback = IsLoopbackHost(options.Host);
  // Checked before any file or store is opened, so a wrong combination of options ends as a usage
  // error.
  if (!loopback && options.TlsCertificate.empty()) {
    return UsageError(kHelp,
                      "listening on " + options.Host +
                          " (not a loopback address) needs TLS, so that passwords do not cross the network in "
                          "clear: --tls-cert FILE --tls-key FILE",
                      std::cerr);
  }
  // Stays null for a loopback address without --accounts, and then no accounts are handed to the
  // server.
  std::unique_ptr<TOperatorAccounts> accounts;
  if (!loopback || !options.Accounts.empty()) {
    accounts = std::make_unique<TOperatorAccounts>(options.Accounts.empty() ? kDefaultAccountsFile : options.Accounts);
    // An unreadable file stops the start with a hint, rather than showing up when the first
    // operator logs in.
    if (access(accounts->Path().c_str(), R_OK) != 0)
      return Fail("cannot read the operators' accounts " + accounts->Path() +
                  " (add one with: nuv2xls-events passwd NAME --accounts " + accounts->Path() + ")");
  }
  THttpTls tls;
  if (!options.TlsCertificate.empty()) {
    try {
      tls.Certificate = ReadTextFile(options.TlsCertificate, "TLS certificate");
      tls.Key = ReadSecretFile(options.TlsKey, "TLS key");
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }

  // The writer first: it switches an embedded store to WAL before the reader opens it.
  const std::string storeName = StoreDescription(options.Server);
  std::unique_ptr<TEventLogWriter> writer;
  try {
    writer = CreateEventLogWriter(options.Server);
  } catch (const EEventLogWrite& e) {
    return Fail(e.what());
  }
  std::unique_ptr<TTelemetryLink> link = CreateTelemetryLink();
  const TLinkHandle handle = link->rlkConnect(".", options.Server.c_str(), 0, 0, 0);
  // Handle 0 means that the connection failed; the link may give a reason, which is added when it
  // is not empty.
  if (handle == 0) {
    const std::string reason = link->ConnectError();
    return Fail("cannot open the telemetry store " + storeName + (reason.empty() ? "" : ": " + reason));
  }
  StatusClassCatalogue classes;
  LoadStatusClasses(classes, *link, handle);
  TMonotonicTickSource ticks;
  // The store refers to the objects above, so they are declared before the server and outlive it.
  TViewerStore store{*link, handle, classes, *writer, ticks};
  // Each page reads through a connection of its own.
  store.Connect = [server = options.Server] {
    TViewerLink own{CreateTelemetryLink(), 0};
    own.Handle = own.Link->rlkConnect(".", server.c_str(), 0, 0, 0);
    return own;
  };

  TStreamPrinter printer(1);
  // Keeps journal lines whole when several threads write at once.
  std::mutex journal;
  TViewerServerSettings settings;
  settings.ProgramFolder = ProgramFolder();
  settings.Loopback = loopback;
  settings.ListenHost = options.Host;
  settings.ServerName = options.Server;
  // A borrowed pointer: main keeps the accounts, which outlive the server because they are
  // declared earlier.
  settings.Accounts = accounts.get();
  settings.Tls = tls;
  settings.Journal = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(journal);
    printer.d_printf(line);
  };
  settings.Shifts = ShiftRuleFromTemplates(JoinPath(settings.ProgramFolder, "Reports/Templates"));
  // What the pages' lists may take together (MB); by default a quarter of the memory.
  if (const char* mb = std::getenv("NUV2XLS_EVENTS_MEMORY_MB"); mb && std::atol(mb) > 0)
    settings.Sessions.MemoryBytes = static_cast<size_t>(std::atol(mb)) << 20;
  // How long a page that has stopped asking still counts as in use (seconds).
  if (const char* idle = std::getenv("NUV2XLS_EVENTS_IDLE_S"); idle && std::atol(idle) > 0)
    settings.Sessions.LiveFor = std::chrono::seconds(std::atol(idle));
  TViewerServer server(store, settings);
  std::string error;
  // Bound before the serving thread starts, so an address already in use is reported at once with
  // nothing to join.
  if (!server.Bind(options.Host, options.Port, error)) return Fail(error);

  std::unique_ptr<TSignalStopEvent> stop = TSignalStopEvent::Install();
  if (!stop) return Fail("cannot set up the stop signals");
  bool served = true;
  std::string serveError;
  // Set after served and serveError are written; main reads those two only after joining the
  // thread.
  std::atomic<bool> ended{false};
  std::thread serving([&] {
    served = server.Serve(serveError);
    ended = true;
  });
  while (!ended && !server.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended) {
    // Serve returned before the main loop was reached. The thread must be joined even so, because
    // destroying a joinable std::thread terminates the program.
    serving.join();
    link->rlkDisconnect(handle);
    return Fail(serveError);
  }
  // An IPv6 address gets brackets to keep its colons apart from the port: ::1 with port 8642 is
  // shown as [::1]:8642.
  const std::string shown = options.Host.find(':') != std::string::npos ? "[" + options.Host + "]" : options.Host;
  settings.Journal("nuv2xls-events: server " + options.Server + ", store " + storeName + ", page " +
                   (tls.Certificate.empty() ? "http://" : "https://") + shown + ":" +
                   std::to_string(server.BoundPort()) + "/" +
                   (accounts ? ", operators log in (accounts " + accounts->Path() + ")" : ""));
  settings.Journal("Смены: " + std::to_string(settings.Shifts.Period) + " мин от " +
                   std::to_string(settings.Shifts.Shift) + " мин после полуночи" +
                   (settings.Shifts.Source.empty() ? " (по умолчанию)" : " (шаблон " + settings.Shifts.Source + ")"));
  // Sent only once the server is running, so services that wait for this one do not start too
  // early.
  NotifyServiceManager("READY=1");
  // The half-second timeout lets the loop notice a server that ended by itself, without any
  // signal.
  while (!ended && stop->Wait(500) == TWaitResult::TimedOut) {}
  NotifyServiceManager("STOPPING=1");
  // The order matters: Stop makes Serve return, join waits for that, and only then is the shared
  // store connection closed.
  server.Stop();
  serving.join();
  link->rlkDisconnect(handle);
  settings.Journal("nuv2xls-events: stopped");
  // A failure reported by Serve becomes exit code 1, so the service manager can tell it from a
  // requested stop.
  return served ? 0 : 1;
}
