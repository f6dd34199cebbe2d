// outbox [--home DIR | --server SRV]: the report messages waiting for another
// attempt, with the cause of the last failure, from the queue in the reports
// folder of a program folder: DIR, the installed instance of SRV, else
// $NUV2XLS_HOME or the tool's own folder.
#include <filesystem>
#include <stdexcept>

#include "ReportCommands.h"
#include "mail/MailOutbox.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace nuv2xls::tool {

namespace {

// Shared by the two places in OutboxProgramFolder that refuse the command line.
constexpr const char* kOutboxUsage = "usage: nuv2xls-report outbox [--home DIR | --server SRV]";

// Turns the options into one program folder. Each option is taken only while its variable is still
// empty, so "--home a --home b" falls through to the usage error, as does an unknown word or an
// option without its value.
std::string OutboxProgramFolder(const TReportArgs& args) {
  std::string home, server;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--home" && hasValue && home.empty())
      home = args[++i];
    else if (args[i] == "--server" && hasValue && server.empty())
      server = args[++i];
    else
      throw std::invalid_argument(kOutboxUsage);
  }
  // The two options name the folder in different ways, so giving both is refused instead of
  // letting one win.
  if (!home.empty() && !server.empty()) throw std::invalid_argument(kOutboxUsage);
  if (!server.empty()) {
    // The name selects an instance's folder, so it must be a single path component: a slash, "."
    // or ".." would lead to some other directory.
    if (server.find('/') != std::string::npos || server == "." || server == "..")
      throw std::invalid_argument("--server wants a telemetry server's name, not \"" + server + "\"");
    return InstanceProgramFolder(server);
  }
  return home.empty() ? ProgramFolder() : home;
}

}  // namespace

int RunOutbox(const TReportArgs& args, TToolOutput& output) {
  const std::string folder = OutboxProgramFolder(args);
  std::error_code ec;
  // Tested before the queue is opened, so that a mistyped folder is reported as such and not as an
  // empty queue. With the error_code overload a path that cannot be examined yields false and ends
  // in the same message.
  if (!std::filesystem::is_directory(JoinPath(folder, "Reports"), ec))
    throw std::runtime_error("no program folder: \"" + folder +
                             "\" holds no Reports folder; name it with --home DIR, or the installed instance with "
                             "--server SRV");
  TMailOutbox outbox(TMailOutbox::FolderOf(folder));
  std::vector<TOutboxProblem> problems;
  const auto time = [](int64_t ms) { return FormatDateTime("dd.mm.yyyy h:nn:ss", TClock::LocalDateTimeOfUnixMs(ms)); };
  // One call fills both lists: the queued messages are returned, and the queue files that could
  // not be read go to problems, which are printed after the messages.
  const std::vector<TQueuedMail> entries = outbox.List(&problems);
  for (const TQueuedMail& e : entries) {
    // Empty: every address of the section; else only these are still owed the message.
    std::string recipients;
    // Joins the addresses with ", ", the separator going before every address but the first.
    for (const std::string& r : e.Recipients) recipients += (recipients.empty() ? "" : ", ") + r;
    output.Row({{"report", e.ReportPath},
                {"section", e.Section},
                {"recipients", recipients},
                {"attempts", static_cast<int64_t>(e.Attempts)},
                {"first_failure", time(e.FirstFailureMs)},
                {"next_attempt", time(e.NextAttemptMs)},
                {"last_result", e.LastResult}},
               e.ReportPath + "  " + e.Section + (recipients.empty() ? "" : " (для " + recipients + ")") +
                   "  попыток: " + std::to_string(e.Attempts) + ", первая неудача " + time(e.FirstFailureMs) +
                   ", следующая не раньше " + time(e.NextAttemptMs) + "\n    " + e.LastResult);
  }
  // SetAside tells whether the file has been renamed with ".bad" added or still lies where it was,
  // so the message names the place where it can be found now.
  for (const TOutboxProblem& p : problems)
    output.Error(p.SetAside ? "queue file that cannot be parsed (" + p.Cause + ") moved to " + p.File + ".bad"
                            : "queue file not readable (" + p.Cause + "), left in place: " + p.File);
  // An unreadable queue file also counts as content: the queue is called empty only when there are
  // neither messages nor problems.
  if (entries.empty() && problems.empty())
    output.Row({{"note", "empty"}}, "Очередь почты пуста (" + outbox.Folder() + ")");
  // Waiting messages and unreadable files do not change the exit code; only an exception makes
  // this command fail.
  return 0;
}

}  // namespace nuv2xls::tool
