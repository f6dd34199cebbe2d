// The mailing part of the settings file nuv2xls.ini: the server and sender
// in section "Main", the recipients in sections "EMail-1", "EMail-2", ...
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

namespace nuv2xls {

inline constexpr const char* kMailSettingsFileName = "nuv2xls.ini";
inline constexpr int kUnboundedRetryAttempts = -1;  // only RetryHours bounds the repeats
inline constexpr int kDefaultRetryAttempts = kUnboundedRetryAttempts;
inline constexpr int kDefaultRetryHours = 120;  // five days: a relay down over a long weekend

struct TMailSettings {
  std::string Host;
  std::string Port;  // as written; converted by ParsePort when a message is due
  std::string Login;
  std::string Password;
  std::string FromName;
  std::string FromAddress;
  std::string BodyText;
  std::string CaFile;                         // "CAFile": extra trusted certificates (PEM) for a site relay
  bool RequireTls = false;                    // "RequireTLS": 1 refuses a server that does not offer STARTTLS
  std::optional<bool> ImplicitTls;            // "ImplicitTLS": 1 TLS from the connection on; empty: port 465
  long MessageTimeoutMs = 0;                  // "MessageTimeout" in seconds; 0: the built-in bound
  int RetryAttempts = kDefaultRetryAttempts;  // "RetryAttempts": repeats after the first failure; 0: no queue
  int RetryHours = kDefaultRetryHours;        // "RetryHours": no repeat later than this after it
  std::string AdminAddress;                   // "AdminAddress": told of messages given up
};

// Whether the connection to this port starts with TLS: "ImplicitTLS" as
// set, else only on port 465.
bool UsesImplicitTls(const TMailSettings& settings, int port);

struct TRecipientSection {
  std::string Name;  // "EMail-<n>"
  std::string Reports;
  std::string Address;
  std::string Subject;
};

TMailSettings ReadMailSettings(const TIniFile& ini);

// The sections "EMail-1" up to "EMail-<S-1>", S being the number of sections
// in the file whatever their names, that have both "Reports" and "Address".
std::vector<TRecipientSection> ReadRecipientSections(const TIniFile& ini);

// True when one of the ";"-separated names of a "Reports" value equals the
// template name exactly (letter case and blanks count; empty pieces skipped).
bool ReportsNameTemplate(std::string_view reports, std::string_view templateName);

// The name of the folder holding the report file: the last but one component
// of the path, empty components skipped; empty when there is none.
std::string ReportTemplateName(std::string_view reportPath);

// A whole decimal port number 1..65535; anything else raises EMailSettingsError.
int ParsePort(std::string_view text);

}  // namespace nuv2xls
