#include "task/SmtpReportMailer.h"

#include "mail/MailSettings.h"
#include "platform/Paths.h"
#include "task/ScheduleTimes.h"

namespace nuv2xls {

TSmtpReportMailer::TSmtpReportMailer(TTaskContext& context, const TSmtpLimits& limits)
    : context_(context), limits_(limits), outbox_(TMailOutbox::FolderOf(context.ProgramFolder)) {}

TMailRun TSmtpReportMailer::Run() {
  // The program's folder may be set after construction.
  if (outbox_.Folder() != TMailOutbox::FolderOf(context_.ProgramFolder))
    outbox_ = TMailOutbox(TMailOutbox::FolderOf(context_.ProgramFolder));
  TMailRun run;
  run.SettingsPath = JoinPath(context_.ProgramFolder, kMailSettingsFileName);
  run.Printer = context_.Printer;
  run.Limits = limits_;
  run.Stop = context_.StopEvent;
  run.Outbox = &outbox_;
  run.Clock = context_.Clock;
  run.DueToleranceMs = kPassToleranceMs;
  // Messages queued by this run keep their wait on its first retry.
  if (context_.Clock && runStartMs_ == 0) runStartMs_ = context_.Clock->NowUnixMs();
  run.BackoffIgnoredBeforeMs = runStartMs_;
  return run;
}

std::string TSmtpReportMailer::MailReport(const std::string& reportFile) {
  // The qualified name is needed: the member of the same name hides the free function.
  return nuv2xls::MailReport(reportFile, Run());
}

std::string TSmtpReportMailer::RetryQueued() {
  const bool first = firstRetry_;
  firstRetry_ = false;
  // Each line as it happens, with its own time stamp; warnings as such
  // (error lines carry their own mark).
  TPrinter* printer = context_.Printer;
  RetryQueuedMail(Run(), first, [printer](const std::string& line, TMailLineKind kind) {
    if (!printer) return;
    if (kind == TMailLineKind::Warning)
      printer->w_printf(line);
    else
      printer->d_printf(line);
  });
  return {};
}

}  // namespace nuv2xls
