// Report mailing: after a report has been written, mail it to every
// recipient section of nuv2xls.ini that names the report's template.
#pragma once
#include <string>

#include "mail/SmtpClient.h"
#include "platform/Printer.h"

namespace nuv2xls {

// Reads "nuv2xls.ini" from the program's folder anew and sends one message
// per matching recipient section. Returns one result line per message, each
// followed by CR LF; the empty text when nothing was sent. Prints
// "Отчет не требует отправки" when no section names the template. Never throws.
std::string MailReport(const std::string& reportPath, TPrinter& printer);

// The same with the settings file and the connection bounds given.
std::string MailReport(const std::string& reportPath, const std::string& settingsPath, TPrinter& printer,
                       const TSmtpLimits& limits = {});

// Sends one message and gives its result line:
// " Отчет отправлен на почту <addresses>", or
// "<error class> ошибка с сообщением : <error message>". Never throws.
std::string SendReportMail(const TSmtpServer& server, const TReportMail& mail);

} // namespace nuv2xls
