// Report mailing as the schedule calls it: the settings file of the
// program's folder, read anew for every report.
#pragma once
#include "platform/Printer.h"
#include "task/ReportServices.h"

namespace nuv2xls {

class TSmtpReportMailer final : public TReportMailerService {
 public:
  explicit TSmtpReportMailer(TPrinter& printer) : printer_(printer) {}
  std::string MailReport(const std::string& reportFile) override;

 private:
  TPrinter& printer_;
};

} // namespace nuv2xls
