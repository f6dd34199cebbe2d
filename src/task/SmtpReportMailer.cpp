#include "task/SmtpReportMailer.h"

#include "mail/MailReport.h"

namespace nuv2xls {

std::string TSmtpReportMailer::MailReport(const std::string& reportFile) {
  return nuv2xls::MailReport(reportFile, printer_);
}

} // namespace nuv2xls
