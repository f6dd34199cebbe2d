// Report mailing as the schedule calls it: the settings file of the
// program's folder, read anew for every report, the queue of failed messages
// in the reports folder, the run's clock and stop event.
#pragma once
#include "mail/MailReport.h"
#include "task/ReportServices.h"
#include "task/TaskContext.h"

namespace nuv2xls {

class TSmtpReportMailer final : public TReportMailerService {
 public:
  explicit TSmtpReportMailer(TTaskContext& context, const TSmtpLimits& limits = {});
  std::string MailReport(const std::string& reportFile) override;
  // The first call of a run sends every message queued before the run,
  // whatever its wait. Prints its lines as they happen; returns nothing.
  std::string RetryQueued() override;

 private:
  TMailRun Run();
  TTaskContext& context_;
  TSmtpLimits limits_;
  TMailOutbox outbox_;
  bool firstRetry_ = true;
  int64_t runStartMs_ = 0;
};

}  // namespace nuv2xls
