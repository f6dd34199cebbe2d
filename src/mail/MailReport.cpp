#include "mail/MailReport.h"

#include "mail/MailErrors.h"
#include "mail/MailSettings.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace nuv2xls {

namespace {

std::string FailureLine(const std::exception& error) {
  return ErrorClassName(error) + " ошибка с сообщением : " + error.what();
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

std::string MailToSections(const std::string& reportPath, const std::string& settingsPath, TPrinter& printer,
                           const TSmtpLimits& limits) {
  const TIniFile ini = TIniFile::Load(settingsPath);
  const TMailSettings main = ReadMailSettings(ini);
  if (main.Host.empty() || main.Port.empty()) return {};

  const std::string templateName = ReportTemplateName(reportPath);
  std::string result;
  for (const TRecipientSection& section : ReadRecipientSections(ini)) {
    if (!ReportsNameTemplate(section.Reports, templateName)) continue;
    std::string line;
    try {
      TSmtpServer server{main.Host, ParsePort(main.Port), main.Login, main.Password, main.CaFile, limits};
      line = SendReportMail(server, MailFor(main, section, reportPath));
    } catch (const std::exception& error) {
      line = FailureLine(error);
    }
    result += line + "\r\n";
  }
  if (result.empty()) printer.d_printf("Отчет не требует отправки");
  return result;
}

} // namespace

std::string SendReportMail(const TSmtpServer& server, const TReportMail& mail) {
  try {
    SendSmtpMail(server, ComposeReportMail(mail));
    return " Отчет отправлен на почту " + mail.Addresses;
  } catch (const std::exception& error) {
    return FailureLine(error);
  } catch (...) {
    return "Exception ошибка с сообщением : Unknown error";
  }
}

std::string MailReport(const std::string& reportPath, const std::string& settingsPath, TPrinter& printer,
                       const TSmtpLimits& limits) {
  try {
    return MailToSections(reportPath, settingsPath, printer, limits);
  } catch (const std::exception& error) {
    return FailureLine(error) + "\r\n";
  } catch (...) {
    return "Exception ошибка с сообщением : Unknown error\r\n";
  }
}

std::string MailReport(const std::string& reportPath, TPrinter& printer) {
  return MailReport(reportPath, JoinPath(ProgramFolder(), kMailSettingsFileName), printer);
}

} // namespace nuv2xls
