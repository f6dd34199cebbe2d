/*
 * Reads the mailing values from the ini object and interprets the small text formats they use.
 * ReadMailSettings replaces numbers out of range instead of raising, and leaves the port as text,
 * so a bad port shows only in ParsePort. ReadRecipientSections keeps "Reports" unsplit;
 * ReportsNameTemplate searches that list for a name such as ReportTemplateName takes from a path.
 */
#include "mail/MailSettings.h"

#include "mail/MailErrors.h"
#include "mail/SmtpClient.h"

namespace nuv2xls {

TMailSettings ReadMailSettings(const TIniFile& ini) {
  const char* main = "Main";
  TMailSettings s;
  s.Host = ini.ReadString(main, "Host", "");
  s.Port = ini.ReadString(main, "Port", "");
  s.Login = ini.ReadString(main, "Login", "");
  s.Password = ini.ReadString(main, "Password", "");
  s.FromName = ini.ReadString(main, "FromName", "");
  s.FromAddress = ini.ReadString(main, "FromAddress", "");
  s.BodyText = ini.ReadString(main, "BodyText", "");
  s.CaFile = ini.ReadString(main, "CAFile", "");
  s.RequireTls = ini.ReadBool(main, "RequireTLS", false);
  // An absent or empty key leaves the optional unset, which UsesImplicitTls must tell apart from a
  // written 0; ReadBool alone would give false for both.
  if (!ini.ReadString(main, "ImplicitTLS", "").empty()) s.ImplicitTls = ini.ReadBool(main, "ImplicitTLS", false);
  s.AdminAddress = ini.ReadString(main, "AdminAddress", "");
  // Values out of range fall back to the defaults rather than to no bound.
  const int seconds = ini.ReadInteger(main, "MessageTimeout", 0);
  s.MessageTimeoutMs = seconds >= 10 && seconds <= 3600 ? seconds * 1000L : 0;
  const int attempts = ini.ReadInteger(main, "RetryAttempts", kDefaultRetryAttempts);
  s.RetryAttempts = attempts >= 0 && attempts <= 10000 ? attempts : kDefaultRetryAttempts;
  const int hours = ini.ReadInteger(main, "RetryHours", kDefaultRetryHours);
  s.RetryHours = hours >= 1 && hours <= 24 * 31 ? hours : kDefaultRetryHours;
  return s;
}

bool UsesImplicitTls(const TMailSettings& settings, int port) {
  return settings.ImplicitTls.value_or(port == kSmtpsPort);
}

std::vector<TRecipientSection> ReadRecipientSections(const TIniFile& ini) {
  std::vector<TRecipientSection> result;
  const size_t count = ini.Sections().size();
  // n + 1 <= count, because count - 1 would wrap around when there are no sections. With 4
  // sections EMail-1 to EMail-3 are tried; a gap in the numbers does not end the search.
  for (size_t n = 1; n + 1 <= count; ++n) {
    TRecipientSection s;
    s.Name = "EMail-" + std::to_string(n);
    s.Reports = ini.ReadString(s.Name, "Reports", "");
    s.Address = ini.ReadString(s.Name, "Address", "");
    s.Subject = ini.ReadString(s.Name, "Subject", "");
    if (!s.Reports.empty() && !s.Address.empty()) result.push_back(std::move(s));
  }
  return result;
}

bool ReportsNameTemplate(std::string_view reports, std::string_view templateName) {
  size_t pos = 0;
  // <= lets the piece after a final ";" be looked at; the last step sets pos to size + 1 and ends
  // the loop.
  while (pos <= reports.size()) {
    size_t end = reports.find(';', pos);
    if (end == std::string_view::npos) end = reports.size();
    std::string_view name = reports.substr(pos, end - pos);
    if (!name.empty() && name == templateName) return true;
    pos = end + 1;
  }
  return false;
}

std::string ReportTemplateName(std::string_view reportPath) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= reportPath.size()) {
    size_t end = reportPath.find('/', pos);
    if (end == std::string_view::npos) end = reportPath.size();
    if (end > pos) parts.push_back(reportPath.substr(pos, end - pos));
    pos = end + 1;
  }
  // "/out/Sales/r.xls" gives "Sales"; "r.xls" alone gives an empty name.
  return parts.size() >= 2 ? std::string(parts[parts.size() - 2]) : std::string();
}

int ParsePort(std::string_view text) {
  // At most five digits keep the sum at 99999 or below, so it cannot overflow before the range
  // check.
  bool valid = !text.empty() && text.size() <= 5;
  int port = 0;
  for (size_t i = 0; valid && i < text.size(); ++i) {
    valid = text[i] >= '0' && text[i] <= '9';
    port = port * 10 + (text[i] - '0');
  }
  if (!valid || port < 1 || port > 65535) {
    // Named first: GCC 12 takes "'" + <temporary> for an overlapping copy (-Wrestrict).
    const std::string shown(text);
    throw EMailSettingsError("'" + shown + "' is not a valid port number");
  }
  return port;
}

}  // namespace nuv2xls
