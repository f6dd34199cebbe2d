// Report mailing: after a report has been written, mail it to every
// recipient section of nuv2xls.ini that names the report's template; a
// message that failed for a temporary cause is queued and sent again later.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mail/MailOutbox.h"
#include "mail/SmtpClient.h"
#include "platform/Clock.h"
#include "platform/Printer.h"
#include "platform/StopWait.h"

namespace nuv2xls {

// What one mailing call works with.
struct TMailRun {
  std::string SettingsPath;     // nuv2xls.ini
  TPrinter* Printer = nullptr;  // for "Отчет не требует отправки"
  TSmtpLimits Limits;
  TStopWait* Stop = nullptr;      // a signalled stop ends a transfer; nullptr: none
  TMailOutbox* Outbox = nullptr;  // nullptr: failed messages are not queued
  TClock* Clock = nullptr;        // the queue's times; required with an outbox
  int64_t DueToleranceMs = 0;     // a queued message due this little after now is due now
  // With the backoff ignored, only messages that first failed before this
  // instant go at once (those of a run before); 0: all of them.
  int64_t BackoffIgnoredBeforeMs = 0;
};

// What a line of the queue is for the journal: an error line also starts
// with " [ERR] ", as every error line of the running log does.
enum class TMailLineKind { Note, Warning, Error };
// Takes one log line as soon as it is known.
using TMailLineSink = std::function<void(const std::string& line, TMailLineKind kind)>;

// Reads the settings file anew and sends one message per matching recipient
// section. Returns one result line per message, each followed by CR LF; a
// line saying why nothing was sent when the file cannot be read or names no
// server; the empty text when no section names the template (then
// "Отчет не требует отправки" is printed). Never throws.
std::string MailReport(const std::string& reportPath, const TMailRun& run);

// How a result line of MailReport ranks in the log: Error where recipients
// will not get the report (a failure not queued, a permanent refusal, an
// address not understood, the settings file gone), Warning where it waits for
// another try or the login went in clear, Note otherwise.
TMailLineKind MailResultKind(std::string_view line);

// Sends the queued messages whose next attempt has come (all of them when
// ignoreBackoff), with the settings as they are now; one line per attempt,
// per message given up (an error line) or dropped, each given to the sink
// as it happens. Never throws.
void RetryQueuedMail(const TMailRun& run, bool ignoreBackoff, const TMailLineSink& sink);

// The settings file of the program's folder, nothing queued.
std::string MailReport(const std::string& reportPath, TPrinter& printer);
std::string MailReport(const std::string& reportPath, const std::string& settingsPath, TPrinter& printer,
                       const TSmtpLimits& limits = {});

// Sends one message and gives its result line:
// " Отчет отправлен на почту <addresses>", or
// "<error class> ошибка с сообщением : <error message>". Never throws.
std::string SendReportMail(const TSmtpServer& server, const TReportMail& mail);

}  // namespace nuv2xls
