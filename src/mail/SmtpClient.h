// Sends one composed message over one SMTP connection (libcurl): STARTTLS
// when the server offers it, with the server's certificate verified against
// the system's CA store (and a site CA file when given), AUTH when a user
// name is given, the connection closed after the message.
#pragma once
#include <string>

#include "mail/ReportMessage.h"

namespace nuv2xls {

// Bounds of one SMTP connection. The defaults are the product's; tests
// shorten them.
struct TSmtpLimits {
  long ConnectTimeoutMs = 5000;
  // A dialogue that moves fewer bytes per second than this for LowSpeedSeconds
  // is given up, so that a stalled server cannot hold the task.
  long LowSpeedBytesPerSecond = 1;
  long LowSpeedSeconds = 60;
};

struct TSmtpServer {
  std::string Host;
  int Port = 25;
  std::string Login;     // empty: no AUTH
  std::string Password;  // never printed, logged or put in an error text
  std::string CaFile;    // PEM file of CA certificates trusted besides the system's
  TSmtpLimits Limits;
};

// Raises an ESmtpError subclass on any failure.
void SendSmtpMail(const TSmtpServer& server, const TComposedMail& mail);

} // namespace nuv2xls
