/*
 * Mails a finished report to the recipient sections that name its template, and later retries what
 * failed for a temporary cause. A first send goes from MailReport through MailToSections to
 * SendToSection, which turns the SMTP outcome into a TSectionResult; that result decides whether
 * the message is queued in the outbox or an older queued one is dropped. RetryQueuedMail walks the
 * outbox with freshly loaded settings and sends, reschedules, drops or gives up what is due.
 * Messages given up wait in the outbox until a successful send shows that the server takes mail,
 * and then NotifyAdmin reports them. The public functions turn exceptions into log lines.
 */
#include "mail/MailReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// NoRecipients means that nothing was sent, because none of the addresses still owed the message
// is left in the section; it arises only when a recipient filter is given.
enum class TOutcome { Sent, Temporary, Permanent, NoRecipients };

// Outcome starts as Permanent, so an exception that is not an ESmtpError, such as one thrown while
// composing, ends as a failure that is not retried.
struct TSectionResult {
  std::string Line;
  TOutcome Outcome = TOutcome::Permanent;
  bool Stopped = false;               // ended by a stop request
  bool ServerDown = false;            // no connection or no answer: the next message would fare no better
  std::vector<std::string> Deferred;  // "a@b" refused for a temporary cause, the others having been served
  int64_t StartedMs = 0;              // when the attempt began (the run's clock), 0 without one
};

// When the file cannot be opened, Ini and Main keep their default values, so callers test Problem
// before they rely on them for sending.
struct TSettings {
  std::string Problem;  // why nothing can be sent; empty when the settings are usable
  TIniFile Ini;
  TMailSettings Main;
};

// MailResultKind recognises a failure by this text, and the catch-all handlers spell the same
// words out in their literals, so all of them have to change together.
const char* kSeparator = " ошибка с сообщением : ";
const char* kErrorMark = " [ERR] ";

std::string FailureLine(const std::exception& error) { return ExceptionClassName(error) + kSeparator + error.what(); }

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Runs anew for each mailing call and each queue pass, so edited settings take effect without a
// restart.
TSettings LoadSettings(const std::string& path) {
  TSettings s;
  // This descriptor is opened only to get errno for the message when the file is unreadable; the
  // contents are read by TIniFile::Load afterwards.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    s.Problem = "Ini-файл не прочитан: " + path + " (" + std::strerror(errno) + ")";
    return s;
  }
  ::close(fd);
  s.Ini = TIniFile::Load(path);
  s.Main = ReadMailSettings(s.Ini);
  if (s.Main.Host.empty() || s.Main.Port.empty()) s.Problem = "Не указан сервер почты";
  return s;
}

// The initialiser is positional, so its order must follow the fields of TSmtpServer. ImplicitTls
// is false at first because its real value depends on the parsed port.
TSmtpServer ServerOf(const TMailSettings& main, const TMailRun& run) {
  TSmtpServer server{main.Host,   ParsePort(main.Port), main.Login, main.Password,
                     main.CaFile, main.RequireTls,      false,      run.Limits};
  server.ImplicitTls = UsesImplicitTls(main, server.Port);
  // A positive timeout in the settings overrides the one in the run's limits; zero or less leaves
  // the run's value in force.
  if (main.MessageTimeoutMs > 0) server.Limits.MessageTimeoutMs = main.MessageTimeoutMs;
  return server;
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

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower has undefined behaviour for negative values
  // other than EOF, which a plain char can hold for non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The envelope kept to the recipients still owed the message.
void KeepOnly(TComposedMail& composed, const std::vector<std::string>& recipients) {
  std::vector<std::string> wanted;
  for (const std::string& r : recipients) wanted.push_back(Lower("<" + r + ">"));
  std::vector<std::string> kept;
  for (const std::string& to : composed.EnvelopeTo)
    if (std::find(wanted.begin(), wanted.end(), Lower(to)) != wanted.end()) kept.push_back(to);
  composed.EnvelopeTo = std::move(kept);
  composed.UnparsedAddresses.clear();  // named at the first attempt
}

// The line of a message the server took: the section's list as written when
// everyone got it, else who got it and who did not.
std::string SentLine(const std::string& addresses, const TComposedMail& composed, const TSmtpDelivery& delivery,
                     bool wholeList) {
  std::string line = " Отчет отправлен на почту ";
  // The section's text is quoted as written only if it is true for the whole list; a filtered
  // retry, a refusal or an unparsed address switches to the list the server accepted.
  if (wholeList && delivery.Refused.empty() && composed.UnparsedAddresses.empty()) {
    line += addresses;
  } else {
    line += Join(delivery.Accepted, ", ");
    if (!delivery.Refused.empty()) line += "; не принят сервером: " + Join(delivery.Refused, "; ");
    if (!composed.UnparsedAddresses.empty()) line += "; не распознан адрес: " + QuotedList(composed.UnparsedAddresses);
  }
  if (delivery.LoginInClear) line += "; внимание: логин и пароль переданы без шифрования";
  return line;
}

// Sends the report to the section's addresses (only to those of `only` when given).
TSectionResult SendToSection(const TMailSettings& main, const TRecipientSection& section, const std::string& reportPath,
                             const TMailRun& run, const std::vector<std::string>& only = {}) {
  TSectionResult result;
  // Taken before composing and connecting, since Queue counts the first retry delay from it.
  if (run.Clock) result.StartedMs = run.Clock->NowUnixMs();
  try {
    const TSmtpServer server = ServerOf(main, run);
    TComposedMail composed = ComposeReportMail(MailFor(main, section, reportPath));
    // An empty filter means the whole section. With a filter, addresses removed from the section
    // since the first attempt fall away here, and an envelope left empty must not reach the
    // server.
    if (!only.empty()) {
      KeepOnly(composed, only);
      if (composed.EnvelopeTo.empty()) {
        result.Outcome = TOutcome::NoRecipients;
        return result;
      }
    }
    const TSmtpDelivery delivery = SendSmtpMail(server, composed, run.Stop);
    result.Line = SentLine(section.Address, composed, delivery, only.empty());
    result.Outcome = TOutcome::Sent;
    // A message can be sent and still have deferred recipients; NeedsAnotherTry picks up that
    // case.
    result.Deferred = delivery.Deferred;
  } catch (const ESmtpError& error) {
    result.Line = FailureLine(error);
    result.Outcome = error.Temporary() ? TOutcome::Temporary : TOutcome::Permanent;
    result.Stopped = dynamic_cast<const ESmtpStopped*>(&error) != nullptr;
    // Marks failures of the connection or of the transfer's timing, as opposed to a refusal of
    // this message, so that RetryQueue stops trying further entries in the same pass.
    result.ServerDown = dynamic_cast<const ESmtpConnectError*>(&error) ||
                        dynamic_cast<const ESmtpConnectTimeout*>(&error) ||
                        dynamic_cast<const ESmtpTransferTimeout*>(&error);
    if (const auto* refused = dynamic_cast<const ESmtpSendError*>(&error)) result.Deferred = refused->Deferred();
  } catch (const std::exception& error) {
    result.Line = FailureLine(error);
  } catch (...) {
    result.Line = "Exception ошибка с сообщением : Unknown error";
  }
  return result;
}

// Whether the message, or a part of its recipients, waits for another try.
bool NeedsAnotherTry(const TSectionResult& r) {
  // A sent message counts too when some recipients were deferred: they get a retry while those
  // already served do not.
  return r.Outcome == TOutcome::Temporary || (r.Outcome == TOutcome::Sent && !r.Deferred.empty());
}

// Who the queued message is still owed to after this attempt.
std::vector<std::string> StillOwed(const TSectionResult& r, const std::vector<std::string>& before) {
  // With {a@x, b@x} owed and b@x deferred, only b@x remains. When nothing was deferred singly, as
  // after a failed connection, the earlier list stands, and an empty one still means the whole
  // section.
  return r.Deferred.empty() ? before : r.Deferred;
}

std::string TimeText(int64_t unixMs) {
  return FormatDateTime("dd.mm.yyyy h:nn:ss", TClock::LocalDateTimeOfUnixMs(unixMs));
}

std::string QueueNote(const TQueuedMail& entry, const TMailSettings& main) {
  std::string note = " [в очереди";
  if (!entry.Recipients.empty()) note += " для " + Join(entry.Recipients, ", ");
  note += ": попытка " + std::to_string(entry.Attempts);
  // RetryAttempts counts the tries after the first send, so a setting of 3 shows "попытка 1 из 4".
  if (main.RetryAttempts != kUnboundedRetryAttempts) note += " из " + std::to_string(main.RetryAttempts + 1);
  return note + ", следующая не раньше " + TimeText(entry.NextAttemptMs) + "]";
}

std::string MessageName(const TQueuedMail& entry) { return entry.ReportPath + " (" + entry.Section + ")"; }

bool QueueEnabled(const TMailSettings& main, const TMailRun& run) {
  // The clock is required because every queue entry carries times, and a RetryAttempts of 0 turns
  // queueing off.
  return run.Outbox && run.Clock && main.RetryAttempts != 0;
}

// Queues the message after its first attempt failed for a temporary cause
// (for the recipients that were refused so); the note for its line.
std::string Queue(const std::string& reportPath, const TRecipientSection& section, const TSectionResult& result,
                  const TMailSettings& main, const TMailRun& run) {
  if (!QueueEnabled(main, run)) return {};
  // May return an entry already stored for this report and section; the fields set below restart
  // its count, times and recipients for the new message.
  TQueuedMail entry = run.Outbox->Entry(reportPath, section.Name);
  // From the attempt's start, as a retry pass counts from its own: a send
  // that took long does not push the next try past the pass it falls on.
  const int64_t now = result.StartedMs;
  entry.Attempts = 1;
  entry.FirstFailureMs = now;
  entry.Recipients = result.Deferred;
  // Cut short by a stop: the next start sends it at once.
  entry.NextAttemptMs = result.Stopped ? now : now + RetryDelayMs(1);
  entry.LastResult = result.Line;
  try {
    run.Outbox->Save(entry);
  } catch (const std::exception& error) {
    // This wording deliberately differs from QueueNote's " [в очереди", so MailResultKind ranks
    // the line as an error and not as a message that is waiting.
    return " [не поставлено в очередь: " + std::string(error.what()) + "]";
  }
  return QueueNote(entry, main);
}

// A newer message for the same report and section replaces a queued one.
void Unqueue(const std::string& reportPath, const std::string& section, const TMailRun& run) {
  if (!run.Outbox) return;
  const TQueuedMail entry = run.Outbox->Entry(reportPath, section);
  // Attempts is 0 in a fresh entry, which means that nothing was stored and there is nothing to
  // remove.
  if (entry.Attempts > 0) run.Outbox->Remove(entry);
}

// Drops a queued message for good: an error line, and the message kept for
// the administrator's notice when one is set.
void GiveUp(TQueuedMail entry, const std::string& why, const TMailSettings& main, const TMailRun& run,
            const TMailLineSink& sink) {
  // Takes the message out of the retry queue before the copy for the notice is written, so a
  // failure to save that copy cannot bring the message back for sending.
  run.Outbox->Remove(entry);
  std::string line = kErrorMark + std::string("Отправка прекращена: ") + MessageName(entry) + why;
  if (!main.AdminAddress.empty()) {
    try {
      run.Outbox->SaveGivenUp(entry);
    } catch (const std::exception& error) {
      line += " [уведомление администратору не сохранено: " + std::string(error.what()) + "]";
    }
  }
  sink(line, TMailLineKind::Error);
}

// The notice of the messages given up, sent once the server takes mail again.
void NotifyAdmin(const TMailSettings& main, const TMailRun& run, const TMailLineSink& sink) {
  if (main.AdminAddress.empty() || !run.Outbox) return;
  const std::vector<TQueuedMail> gone = run.Outbox->GivenUp();
  if (gone.empty()) return;
  TReportMail notice;
  notice.Addresses = main.AdminAddress;
  notice.FromAddress = main.FromAddress;
  notice.FromName = main.FromName;
  notice.Subject = "Отчеты не отправлены по почте: " + std::to_string(gone.size());
  notice.BodyText = "Отправка этих отчетов прекращена, получатели их не получили:\n";
  for (const TQueuedMail& e : gone) {
    std::string& body = notice.BodyText;
    body.append("\n").append(MessageName(e));
    if (!e.Recipients.empty()) body.append(", адресаты: ").append(Join(e.Recipients, ", "));
    body.append("\n  первая неудача ").append(TimeText(e.FirstFailureMs));
    body.append(", попыток: ").append(std::to_string(e.Attempts));
    body.append("\n  последняя ошибка: ").append(e.LastResult).append("\n");
  }
  std::string result;
  try {
    const TComposedMail composed = ComposeReportMail(notice);
    SendSmtpMail(ServerOf(main, run), composed, run.Stop);
    // The records go only after the send has returned without an exception. If it throws, they
    // stay and the notice is tried again after a later successful send.
    for (const TQueuedMail& e : gone) run.Outbox->Remove(e);
    sink("Администратору " + main.AdminAddress +
             " отправлено уведомление о прекращенной отправке, сообщений: " + std::to_string(gone.size()),
         TMailLineKind::Note);
  } catch (const std::exception& error) {
    sink("Уведомление администратору " + main.AdminAddress + " не отправлено (будет повторено): " + FailureLine(error),
         TMailLineKind::Warning);
  }
}

std::string MailToSections(const std::string& reportPath, const TMailRun& run) {
  const TSettings settings = LoadSettings(run.SettingsPath);
  if (!settings.Problem.empty()) return settings.Problem + "\r\n";

  const std::string templateName = ReportTemplateName(reportPath);
  std::string result;
  bool anySent = false;
  for (const TRecipientSection& section : ReadRecipientSections(settings.Ini)) {
    // Each matching section gets its own message, so an address listed in two of them receives the
    // report twice.
    if (!ReportsNameTemplate(section.Reports, templateName)) continue;
    const TSectionResult sent = SendToSection(settings.Main, section, reportPath, run);
    anySent = anySent || sent.Outcome == TOutcome::Sent;
    std::string line = sent.Line;
    if (NeedsAnotherTry(sent))
      line += Queue(reportPath, section, sent, settings.Main, run);
    else
      Unqueue(reportPath, section.Name, run);
    result += line + "\r\n";
  }
  if (anySent)
    NotifyAdmin(settings.Main, run, [&](const std::string& line, TMailLineKind) { result += line + "\r\n"; });
  // Each matching section adds at least a CR LF, so an empty result means that no section named
  // the template.
  if (result.empty() && run.Printer) run.Printer->d_printf("Отчет не требует отправки");
  return result;
}

// A wait of zero polls the stop without blocking; a run without a stop object is never interrupted
// here.
bool StopRequested(const TMailRun& run) { return run.Stop && run.Stop->Wait(0) == TWaitResult::Signalled; }

const TRecipientSection* FindSection(const std::vector<TRecipientSection>& sections, const std::string& name) {
  // The name must match exactly, and the first of several equal names wins. The pointer refers
  // into the caller's vector, which has to outlive it and stay unchanged.
  for (const TRecipientSection& s : sections)
    if (s.Name == name) return &s;
  return nullptr;
}

void ReportProblems(const std::vector<TOutboxProblem>& problems, const TMailLineSink& sink) {
  for (const TOutboxProblem& p : problems) {
    if (p.SetAside)
      sink(kErrorMark + std::string("Файл очереди почты не разобран (") + p.Cause + "), отложен как " + p.File + ".bad",
           TMailLineKind::Error);
    else
      sink("Файл очереди почты не прочитан (" + p.Cause + "), остается в очереди: " + p.File, TMailLineKind::Warning);
  }
}

// With BackoffIgnoredBeforeMs at 1000, an entry that first failed at 900 goes at once, while one
// from 1200 waits for its time. With a tolerance of 500, an entry set for 10400 is already due at
// 10000.
bool Due(const TQueuedMail& entry, int64_t now, bool ignoreBackoff, const TMailRun& run) {
  if (ignoreBackoff && (run.BackoffIgnoredBeforeMs == 0 || entry.FirstFailureMs < run.BackoffIgnoredBeforeMs))
    return true;
  return entry.NextAttemptMs <= now + run.DueToleranceMs;
}

void RetryQueue(const TMailRun& run, bool ignoreBackoff, const TMailLineSink& sink) {
  if (!run.Outbox || !run.Clock || StopRequested(run)) return;
  std::vector<TOutboxProblem> problems;
  const std::vector<TQueuedMail> entries = run.Outbox->List(&problems);
  ReportProblems(problems, sink);
  if (entries.empty()) return;

  // One instant serves the whole pass: due times, ages and next attempts are all measured from it,
  // however long the sends take.
  const int64_t now = run.Clock->NowUnixMs();
  const TSettings settings = LoadSettings(run.SettingsPath);
  const TMailSettings& main = settings.Main;
  const std::vector<TRecipientSection> sections = ReadRecipientSections(settings.Ini);
  // Multiplied in 64 bits, because from 597 hours on the milliseconds no longer fit a 32-bit int.
  const int64_t hoursMs = int64_t{main.RetryHours} * 3600000;
  size_t deferred = 0;
  bool serverDown = false, anySent = false;
  for (TQueuedMail entry : entries) {
    if (!Due(entry, now, ignoreBackoff, run)) continue;
    if (StopRequested(run)) break;  // the rest stays queued
    const std::string name = MessageName(entry);
    if (!FileExists(entry.ReportPath)) {
      run.Outbox->Remove(entry);
      sink("Отчет удален, повтор отправки снят с очереди: " + name, TMailLineKind::Note);
      continue;
    }
    const TRecipientSection* section = settings.Problem.empty() ? FindSection(sections, entry.Section) : nullptr;
    // Entries are dropped for a missing or changed section only when the settings are usable;
    // otherwise an unreadable file would look like removed sections and empty the queue.
    if (settings.Problem.empty() &&
        (!section || !ReportsNameTemplate(section->Reports, ReportTemplateName(entry.ReportPath)))) {
      run.Outbox->Remove(entry);
      sink("Раздел " + entry.Section +
               " больше не называет этот отчет, повтор отправки снят с очереди: " + entry.ReportPath,
           TMailLineKind::Note);
      continue;
    }
    // Checked before sending, so an entry whose age has reached the limit is given up without a
    // further attempt, even when the server is known to be down.
    if (now - entry.FirstFailureMs >= hoursMs) {
      GiveUp(entry,
             " не отправлен за " + std::to_string(main.RetryHours) + " ч, попыток: " + std::to_string(entry.Attempts),
             main, run, sink);
      continue;
    }
    // Skipped entries keep their attempt count and due time, so an outage costs one attempt for
    // the entry that met it and none for those after it.
    if (serverDown) {
      ++deferred;
      continue;
    }

    TSectionResult sent;
    // Unusable settings count as a temporary failure: the attempt is added and the delay grows,
    // and the entry survives until a limit is reached.
    if (!settings.Problem.empty()) {
      sent.Line = settings.Problem;
      sent.Outcome = TOutcome::Temporary;
    } else {
      sent = SendToSection(main, *section, entry.ReportPath, run, entry.Recipients);
    }
    if (sent.Outcome == TOutcome::NoRecipients) {
      run.Outbox->Remove(entry);
      sink("Адресатов " + Join(entry.Recipients, ", ") + " больше нет в разделе " + entry.Section +
               ", повтор отправки снят с очереди: " + entry.ReportPath,
           TMailLineKind::Note);
      continue;
    }
    anySent = anySent || sent.Outcome == TOutcome::Sent;
    const int attempt = entry.Attempts + 1;
    std::string line = "Повтор отправки " + name + ", попытка " + std::to_string(attempt) + ": " + sent.Line;
    entry.LastResult = sent.Line;
    if (sent.Stopped) {
      sink(line + " [остается в очереди]", TMailLineKind::Note);  // not counted: the stop cut it short
      // The stored file has not been touched, so the entry keeps its old count and due time for
      // the next pass.
      break;
    }
    if (!NeedsAnotherTry(sent)) {
      sink(line, TMailLineKind::Note);
      if (sent.Outcome == TOutcome::Sent)
        run.Outbox->Remove(entry);
      else
        GiveUp(entry, ", постоянная ошибка", main, run, sink);
    } else if (main.RetryAttempts != kUnboundedRetryAttempts && attempt >= main.RetryAttempts + 1) {
      // The first send is included in the count: with RetryAttempts at 3, attempt 4 is the last
      // one.
      sink(line, TMailLineKind::Note);
      // Set before GiveUp, which stores this copy; the administrator's notice quotes the count and
      // the recipients from it.
      entry.Attempts = attempt;
      entry.Recipients = StillOwed(sent, entry.Recipients);
      GiveUp(entry, " не отправлен, попыток: " + std::to_string(attempt), main, run, sink);
    } else {
      entry.Attempts = attempt;
      entry.Recipients = StillOwed(sent, entry.Recipients);
      // Counted from the start of the pass, not from the end of the send. After attempt 2 the wait
      // is 5 minutes.
      entry.NextAttemptMs = now + RetryDelayMs(attempt);
      try {
        run.Outbox->Save(entry);
        line += QueueNote(entry, main);
      } catch (const std::exception& error) {
        line += " [очередь не обновлена: " + std::string(error.what()) + "]";
      }
      sink(line, TMailLineKind::Warning);
    }
    // Once true it stays true for the pass, because the check above then skips the sending and
    // this line is not reached again.
    serverDown = sent.ServerDown;
  }
  if (deferred > 0)
    sink("Сервер почты не отвечает: еще " + std::to_string(deferred) +
             " сообщ. из очереди будут повторены при следующем проходе",
         TMailLineKind::Warning);
  if (anySent) NotifyAdmin(main, run, sink);
}

}  // namespace

// Ranks a line purely by its wording, so changes to the texts made by LoadSettings, SentLine,
// QueueNote and FailureLine must be matched here.
TMailLineKind MailResultKind(std::string_view line) {
  auto has = [line](std::string_view part) { return line.find(part) != std::string_view::npos; };
  const bool queued = has(" [в очереди");
  // Some recipients lost for good, whatever waits for the others.
  if (has("(permanent)") || has("; не распознан адрес: ") || line.rfind("Ini-файл не прочитан", 0) == 0)
    return TMailLineKind::Error;
  // Tested after the permanent causes, so a queued failure is a warning only when no recipient is
  // already lost for good.
  if (has(kSeparator)) return queued ? TMailLineKind::Warning : TMailLineKind::Error;
  if (queued || has("; внимание: ")) return TMailLineKind::Warning;
  return TMailLineKind::Note;
}

std::string MailReport(const std::string& reportPath, const TMailRun& run) {
  try {
    return MailToSections(reportPath, run);
  } catch (const std::exception& error) {
    // Covers what escapes the per-section handling, such as an error while reading the sections;
    // this one line then stands in place of the section lines.
    return FailureLine(error) + "\r\n";
  } catch (...) {
    return "Exception ошибка с сообщением : Unknown error\r\n";
  }
}

void RetryQueuedMail(const TMailRun& run, bool ignoreBackoff, const TMailLineSink& sink) {
  try {
    RetryQueue(run, ignoreBackoff, sink);
  } catch (const std::exception& error) {
    sink("Повтор отправки из очереди: " + FailureLine(error), TMailLineKind::Warning);
  } catch (...) {
    sink("Повтор отправки из очереди: Exception ошибка с сообщением : Unknown error", TMailLineKind::Warning);
  }
}

std::string SendReportMail(const TSmtpServer& server, const TReportMail& mail) {
  try {
    const TComposedMail composed = ComposeReportMail(mail);
    // Sends directly with the given server, without a stop object or a queue, so deferred
    // recipients are not tried again.
    return SentLine(mail.Addresses, composed, SendSmtpMail(server, composed), true);
  } catch (const std::exception& error) {
    return FailureLine(error);
  } catch (...) {
    return "Exception ошибка с сообщением : Unknown error";
  }
}

std::string MailReport(const std::string& reportPath, const std::string& settingsPath, TPrinter& printer,
                       const TSmtpLimits& limits) {
  // Outbox, Clock and Stop stay null, which disables queueing, the administrator's notice and
  // interruption for this call.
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
