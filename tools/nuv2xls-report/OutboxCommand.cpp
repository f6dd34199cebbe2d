// outbox: the report messages waiting for another attempt, with the cause of
// the last failure, from the queue in the program's reports folder.
#include <stdexcept>

#include "ReportCommands.h"
#include "mail/MailOutbox.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace nuv2xls::tool {

// Prints the queue as it stands, one row per message. It takes no arguments, and even a stray one
// is a usage error.
int RunOutbox(const TReportArgs& args, TToolOutput& output) {
  if (!args.empty()) throw std::invalid_argument("usage: nuv2xls-report outbox");
  const TMailOutbox outbox(TMailOutbox::FolderOf(ProgramFolder()));
  std::vector<std::string> problems;
  const auto time = [](int64_t ms) { return FormatDateTime("dd.mm.yyyy h:nn:ss", TClock::LocalDateTimeOfUnixMs(ms)); };
  // One call fills both lists: the messages that could be read are returned, and the names of
  // unreadable queue files go to problems.
  const std::vector<TQueuedMail> entries = outbox.List(&problems);
  for (const TQueuedMail& e : entries)
    output.Row({{"report", e.ReportPath},
                {"section", e.Section},
                {"attempts", static_cast<int64_t>(e.Attempts)},
                {"first_failure", time(e.FirstFailureMs)},
                {"next_attempt", time(e.NextAttemptMs)},
                {"last_result", e.LastResult}},
               e.ReportPath + "  " + e.Section + "  попыток: " + std::to_string(e.Attempts) + ", первая неудача " +
                   time(e.FirstFailureMs) + ", следующая не раньше " + time(e.NextAttemptMs) + "\n    " + e.LastResult);
  // Unreadable files are reported as errors after the readable messages, but the exit code stays
  // 0.
  for (const std::string& bad : problems) output.Error("unreadable queue file moved to " + bad + ".bad");
  // The empty note needs both lists empty, otherwise a queue holding nothing but unreadable files
  // would be announced as empty.
  if (entries.empty() && problems.empty())
    output.Row({{"note", "empty"}}, "Очередь почты пуста (" + outbox.Folder() + ")");
  return 0;
}

}  // namespace nuv2xls::tool
