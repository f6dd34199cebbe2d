/*
 * Mails a report to the recipient sections that name its template, and works off the queue of
 * messages that failed for a temporary cause. MailReport loads the settings, sends section by
 * section and turns each outcome into a text line; a temporary failure goes to the outbox, while
 * another outcome clears an older entry. RetryQueuedMail reads that outbox and sends, reschedules
 * or drops what is due. Queueing and retrying need both Outbox and Clock in the run. Exceptions
 * are returned as text, so callers learn of failures from the lines.
 */
#include "mail/MailReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/MailErrors.h"
#include "mail/MailSettings.h"
#include "platform/ErrorText.h"
#include "platform/FileEnum.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace nuv2xls {

namespace {

// Decides the fate of a queue entry: Sent and Permanent end it, Temporary leads to another attempt
// while the limits allow.
enum class TOutcome { Sent, Temporary, Permanent };

// The result of one send attempt. The defaults describe a failure, so a path that sets only Line
// counts as permanent and is not queued.
struct TSectionResult {
  std::string Line;
  TOutcome Outcome = TOutcome::Permanent;
  bool Stopped = false;     // ended by a stop request
  bool ServerDown = false;  // no connection or no answer: the next message would fare no better
};

// Problem is to be checked first: when the file cannot be opened, Ini and Main stay as
// constructed.
struct TSettings {
  std::string Problem;  // why nothing can be sent; empty when the settings are usable
  TIniFile Ini;
  TMailSettings Main;
};

const char* kSeparator = " ошибка с сообщением : ";

std::string FailureLine(const std::exception& error) { return ExceptionClassName(error) + kSeparator + error.what(); }

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

TSettings LoadSettings(const std::string& path) {
  TSettings s;
  // Opening the file first yields the system's reason for the message; the descriptor is not used
  // for loading.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    s.Problem = "Ini-файл не прочитан: " + path + " (" + std::strerror(errno) + ")";
    return s;
  }
  ::close(fd);
  s.Ini = TIniFile::Load(path);
  s.Main = ReadMailSettings(s.Ini);
  // Ini and Main stay filled in this case, so RetryQueue can still apply the retry limits from the
  // file.
  if (s.Main.Host.empty() || s.Main.Port.empty()) s.Problem = "Не указан сервер почты";
  return s;
}

TReportMail MailFor(const TMailSettings& main, const TRecipientSection& section, const std::string& reportPath) {
  TReportMail mail;
  mail.Addresses = section.Address;
  mail.FromAddress = main.FromAddress;
  mail.FromName = main.FromName;
  mail.BodyText = main.BodyText;
  mail.Subject = section.Subject;
  mail.ReportPath = reportPath;
  return mail;
}

// The line of a message the server took: the section's list as written when
// everyone got it, else who got it and who did not.
std::string SentLine(const std::string& addresses, const TComposedMail& composed, const TSmtpDelivery& delivery) {
  std::string line = " Отчет отправлен на почту ";
  if (delivery.Refused.empty() && composed.UnparsedAddresses.empty()) {
    line += addresses;
  } else {
    line += Join(delivery.Accepted, ", ");
    if (!delivery.Refused.empty()) line += "; не принят сервером: " + Join(delivery.Refused, "; ");
    if (!composed.UnparsedAddresses.empty()) line += "; не распознан адрес: " + QuotedList(composed.UnparsedAddresses);
  }
  if (delivery.LoginInClear) line += "; внимание: логин и пароль переданы без шифрования";
  return line;
}

// Makes one attempt for one section and turns exceptions into a result, so that a failure for one
// section does not keep MailToSections from the next.
TSectionResult SendToSection(const TMailSettings& main, const TRecipientSection& section, const std::string& reportPath,
                             const TMailRun& run) {
  TSectionResult result;
  try {
    // Built inside the try, so that an exception from ParsePort becomes this section's line.
    TSmtpServer server{main.Host,   ParsePort(main.Port), main.Login, main.Password,
                       main.CaFile, main.RequireTls,      run.Limits};
    // A positive time-out from the settings wins over the caller's limit; zero or less leaves
    // run.Limits in force.
    if (main.MessageTimeoutMs > 0) server.Limits.MessageTimeoutMs = main.MessageTimeoutMs;
    const TComposedMail composed = ComposeReportMail(MailFor(main, section, reportPath));
    const TSmtpDelivery delivery = SendSmtpMail(server, composed, run.Stop);
    result.Line = SentLine(section.Address, composed, delivery);
    result.Outcome = TOutcome::Sent;
  } catch (const ESmtpError& error) {
    // This handler has to stand before the one for std::exception, a base of ESmtpError, or
    // temporary failures would be taken for permanent ones.
    result.Line = FailureLine(error);
    result.Outcome = error.Temporary() ? TOutcome::Temporary : TOutcome::Permanent;
    result.Stopped = dynamic_cast<const ESmtpStopped*>(&error) != nullptr;
    // Only these three types make RetryQueue hold back the entries that follow; login, TLS and
    // send errors do not.
    result.ServerDown = dynamic_cast<const ESmtpConnectError*>(&error) ||
                        dynamic_cast<const ESmtpConnectTimeout*>(&error) ||
                        dynamic_cast<const ESmtpTransferTimeout*>(&error);
  } catch (const std::exception& error) {
    // Outcome keeps its default, Permanent: a message that cannot be composed, for instance, is
    // not queued.
    result.Line = FailureLine(error);
  } catch (...) {
    result.Line = "Exception ошибка с сообщением : Unknown error";
  }
  return result;
}

std::string TimeText(int64_t unixMs) {
  return FormatDateTime("dd.mm.yyyy h:nn:ss", TClock::LocalDateTimeOfUnixMs(unixMs));
}

// The total includes the first send: with RetryAttempts 4, the note after the first failure reads
// 1 of 5.
std::string QueueNote(const TQueuedMail& entry, const TMailSettings& main) {
  return " [в очереди: попытка " + std::to_string(entry.Attempts) + " из " + std::to_string(main.RetryAttempts + 1) +
         ", следующая не раньше " + TimeText(entry.NextAttemptMs) + "]";
}

std::string MessageName(const TQueuedMail& entry) { return entry.ReportPath + " (" + entry.Section + ")"; }

// Queues the message after its first attempt failed for a temporary cause;
// the note for its line.
std::string Queue(const std::string& reportPath, const TRecipientSection& section, const TSectionResult& result,
                  const TMailSettings& main, const TMailRun& run) {
  // Without an outbox or a clock, or with retries set to zero, the failure is reported with no
  // note.
  if (!run.Outbox || !run.Clock || main.RetryAttempts <= 0) return {};
  // Entry may return the state of an older message; resetting the count and the first failure
  // gives the new one its full time and number of attempts.
  TQueuedMail entry = run.Outbox->Entry(reportPath, section.Name);
  const int64_t now = run.Clock->NowUnixMs();
  entry.Attempts = 1;
  entry.FirstFailureMs = now;
  // Cut short by a stop: the next start sends it at once.
  entry.NextAttemptMs = result.Stopped ? now : now + RetryDelayMs(1);
  entry.LastResult = result.Line;
  // A failed Save becomes part of the line, so the remaining sections still get their mail.
  try {
    run.Outbox->Save(entry);
  } catch (const std::exception& error) {
    return " [не поставлено в очередь: " + std::string(error.what()) + "]";
  }
  return QueueNote(entry, main);
}

// A newer message for the same report and section replaces a queued one.
void Unqueue(const std::string& reportPath, const std::string& section, const TMailRun& run) {
  if (!run.Outbox) return;
  const TQueuedMail entry = run.Outbox->Entry(reportPath, section);
  // A stored entry has at least one attempt and a fresh one has none, so the count tells whether
  // there is something to remove.
  if (entry.Attempts > 0) run.Outbox->Remove(entry);
}

std::string MailToSections(const std::string& reportPath, const TMailRun& run) {
  const TSettings settings = LoadSettings(run.SettingsPath);
  if (!settings.Problem.empty()) return settings.Problem + "\r\n";

  const std::string templateName = ReportTemplateName(reportPath);
  std::string result;
  for (const TRecipientSection& section : ReadRecipientSections(settings.Ini)) {
    if (!ReportsNameTemplate(section.Reports, templateName)) continue;
    const TSectionResult sent = SendToSection(settings.Main, section, reportPath, run);
    std::string line = sent.Line;
    // A permanent failure also goes to Unqueue: the older queued message is superseded, and this
    // one is not worth repeating.
    if (sent.Outcome == TOutcome::Temporary)
      line += Queue(reportPath, section, sent, settings.Main, run);
    else
      Unqueue(reportPath, section.Name, run);
    result += line + "\r\n";
  }
  // Each matching section adds at least a line break, so an empty result means that no section
  // named the template.
  if (result.empty() && run.Printer) run.Printer->d_printf("Отчет не требует отправки");
  return result;
}

// A wait of zero only asks for the state and does not hold up the sending.
bool StopRequested(const TMailRun& run) { return run.Stop && run.Stop->Wait(0) == TWaitResult::Signalled; }

// The result points into the given vector, which must stay alive and unchanged while it is used.
const TRecipientSection* FindSection(const std::vector<TRecipientSection>& sections, const std::string& name) {
  for (const TRecipientSection& s : sections)
    if (s.Name == name) return &s;
  return nullptr;
}

// Makes one pass over the queue, soonest entry first, trying an entry at most once. The checks
// before the send run even while the server is down, so that obsolete and expired entries still
// leave the queue.
std::string RetryQueue(const TMailRun& run, bool ignoreBackoff) {
  if (!run.Outbox || !run.Clock || StopRequested(run)) return {};
  std::vector<std::string> problems;
  const std::vector<TQueuedMail> entries = run.Outbox->List(&problems);
  std::string result;
  for (const std::string& bad : problems) result += "Файл очереди почты не прочитан, отложен как " + bad + ".bad\r\n";
  if (entries.empty()) return result;

  // Read once for the whole pass: due times, ages and new waits count from here, however long the
  // sends take.
  const int64_t now = run.Clock->NowUnixMs();
  const TSettings settings = LoadSettings(run.SettingsPath);
  const std::vector<TRecipientSection> sections = ReadRecipientSections(settings.Ini);
  // Widened before multiplying, as 597 hours in milliseconds would already overflow 32 bits.
  const int64_t hoursMs = int64_t{settings.Main.RetryHours} * 3600000;
  size_t deferred = 0;
  bool serverDown = false;
  for (TQueuedMail entry : entries) {
    // ignoreBackoff lifts only the waiting time; the limits on age and number of attempts still
    // apply.
    if (!ignoreBackoff && entry.NextAttemptMs > now) continue;
    if (StopRequested(run)) break;  // the rest stays queued
    const std::string name = MessageName(entry);
    if (!FileExists(entry.ReportPath)) {
      run.Outbox->Remove(entry);
      result += "Отчет удален, повтор отправки снят с очереди: " + name + "\r\n";
      continue;
    }
    // Unusable settings cannot show whether the section still exists, so the entry is not dropped
    // on that ground and the pointer stays null.
    const TRecipientSection* section = settings.Problem.empty() ? FindSection(sections, entry.Section) : nullptr;
    if (settings.Problem.empty() &&
        (!section || !ReportsNameTemplate(section->Reports, ReportTemplateName(entry.ReportPath)))) {
      run.Outbox->Remove(entry);
      result += "Раздел " + entry.Section +
                " больше не называет этот отчет, повтор отправки снят с очереди: " + entry.ReportPath + "\r\n";
      continue;
    }
    // Checked before sending, so an expired entry gets no last attempt. With RetryHours 24 the
    // limit is 86400000 ms after the first failure.
    if (now - entry.FirstFailureMs >= hoursMs) {
      run.Outbox->Remove(entry);
      result += "Отправка прекращена: " + name + " не отправлен за " + std::to_string(settings.Main.RetryHours) +
                " ч, попыток: " + std::to_string(entry.Attempts) + "\r\n";
      continue;
    }
    // Held back entries keep their count and due time, so an outage costs them no attempt.
    if (serverDown) {
      ++deferred;
      continue;
    }

    TSectionResult sent;
    // Unusable settings count as a temporary failure: they use up an attempt, but the message
    // survives until its limits are reached.
    if (!settings.Problem.empty()) {
      sent.Line = settings.Problem;
      sent.Outcome = TOutcome::Temporary;
    } else {
      // The pointer is not null here, because with usable settings an entry without its section
      // was removed above.
      sent = SendToSection(settings.Main, *section, entry.ReportPath, run);
    }
    const int attempt = entry.Attempts + 1;
    std::string line = "Повтор отправки " + name + ", попытка " + std::to_string(attempt) + ": " + sent.Line;
    if (sent.Outcome == TOutcome::Sent) {
      run.Outbox->Remove(entry);
    } else if (sent.Stopped) {
      line += " [остается в очереди]";  // not counted: the stop cut it short
    } else if (sent.Outcome == TOutcome::Permanent) {
      run.Outbox->Remove(entry);
      line += "\r\nОтправка прекращена: " + name + ", постоянная ошибка";
    } else if (attempt >= settings.Main.RetryAttempts + 1) {
      // RetryAttempts counts the repeats after the first send: with 4, the fifth attempt is the
      // last.
      run.Outbox->Remove(entry);
      line += "\r\nОтправка прекращена: " + name + " не отправлен, попыток: " + std::to_string(attempt);
    } else {
      entry.Attempts = attempt;
      // After a failed second attempt the entry is due 5 minutes after the start of this pass,
      // after a third 15 minutes.
      entry.NextAttemptMs = now + RetryDelayMs(attempt);
      entry.LastResult = sent.Line;
      try {
        run.Outbox->Save(entry);
        line += QueueNote(entry, settings.Main);
      } catch (const std::exception& error) {
        line += " [очередь не обновлена: " + std::string(error.what()) + "]";
      }
    }
    result += line + "\r\n";
    // Leaves the entries not yet reached untouched for a later pass.
    if (sent.Stopped) break;
    // Once true it stays so for the pass, since no further send is made that could clear it.
    serverDown = sent.ServerDown;
  }
  if (deferred > 0)
    result += "Сервер почты не отвечает: еще " + std::to_string(deferred) +
              " сообщ. из очереди будут повторены при следующем проходе\r\n";
  return result;
}

}  // namespace

// Catches what SendToSection does not cover, such as an exception while the settings are loaded.
std::string MailReport(const std::string& reportPath, const TMailRun& run) {
  try {
    return MailToSections(reportPath, run);
  } catch (const std::exception& error) {
    return FailureLine(error) + "\r\n";
  } catch (...) {
    return "Exception ошибка с сообщением : Unknown error\r\n";
  }
}

std::string RetryQueuedMail(const TMailRun& run, bool ignoreBackoff) {
  try {
    return RetryQueue(run, ignoreBackoff);
  } catch (const std::exception& error) {
    return "Повтор отправки из очереди: " + FailureLine(error) + "\r\n";
  } catch (...) {
    return "Повтор отправки из очереди: Exception ошибка с сообщением : Unknown error\r\n";
  }
}

// Sends one mail with the given server data, without settings file, queue or stop request. Its
// line has no CR LF at the end, unlike the lines of the two functions above.
std::string SendReportMail(const TSmtpServer& server, const TReportMail& mail) {
  try {
    const TComposedMail composed = ComposeReportMail(mail);
    return SentLine(mail.Addresses, composed, SendSmtpMail(server, composed));
  } catch (const std::exception& error) {
    return FailureLine(error);
  } catch (...) {
    return "Exception ошибка с сообщением : Unknown error";
  }
}

std::string MailReport(const std::string& reportPath, const std::string& settingsPath, TPrinter& printer,
                       const TSmtpLimits& limits) {
  // Fields of the run that are not set here keep their defaults.
  TMailRun run;
  run.SettingsPath = settingsPath;
  run.Printer = &printer;
  run.Limits = limits;
  return MailReport(reportPath, run);
}

std::string MailReport(const std::string& reportPath, TPrinter& printer) {
  return MailReport(reportPath, JoinPath(ProgramFolder(), kMailSettingsFileName), printer);
}

}  // namespace nuv2xls
