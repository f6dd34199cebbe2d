// Sends one composed message over one SMTP connection: TLS from the start
// (implicit TLS) or STARTTLS whenever the server offers it (and a failed
// STARTTLS fails the message, before any login), the certificate verified
// against the system's CA store (and a site CA file when given), AUTH with the
// strongest mechanism offered when a user name is given; the recipients the
// server accepts get the message, in as many transactions as its recipient
// limit needs, the refused ones are named, the temporarily refused ones kept
// apart for another try.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "mail/ReportMessage.h"
#include "platform/StopWait.h"

namespace nuv2xls {

// Bounds of one message. The defaults are the product's; tests shorten them.
struct TSmtpLimits {
  long ConnectTimeoutMs = 5000;    // the TCP connection
  long ReplyTimeoutMs = 30000;     // the greeting and every reply; an upload stalled that long
  long MessageTimeoutMs = 120000;  // everything from the connection to QUIT
  long StopPollMs = 200;           // how often a wait looks at the stop event
};

struct TSmtpServer {
  std::string Host;
  int Port = 25;
  std::string Login;         // empty: no AUTH
  std::string Password;      // never printed, logged or put in an error text
  std::string CaFile;        // PEM file of CA certificates trusted besides the system's
  bool RequireTls = false;   // refuse a server that does not offer STARTTLS
  bool ImplicitTls = false;  // TLS from the connection on, no plain greeting (SMTPS)
  TSmtpLimits Limits;
};

struct TSmtpDelivery {
  std::vector<std::string> Accepted;  // "a@b", the recipients that got the message
  std::vector<std::string> Refused;   // "a@b: 550 5.1.1 No such user (permanent)"
  std::vector<std::string> Deferred;  // "a@b" of the refusals that were temporary: worth another try
  bool Encrypted = false;
  bool LoginInClear = false;  // a user name and password went to a non-local server without TLS
};

// Returns when the server has accepted the message's data for at least one
// recipient; raises an ESmtpError subclass on any other outcome. Recipients
// whose local part is not ASCII go out only to a server offering SMTPUTF8. A stop
// request (stop->Wait(0) signalled) ends the transfer with ESmtpStopped.
TSmtpDelivery SendSmtpMail(const TSmtpServer& server, const TComposedMail& mail, TStopWait* stop = nullptr);

// The port of SMTP with implicit TLS, which implies it unless set otherwise.
inline constexpr int kSmtpsPort = 465;

// "localhost" and loopback addresses: a login in clear there stays on the machine.
bool IsLocalHost(std::string_view host);

}  // namespace nuv2xls
