#include "mail/SmtpClient.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "mail/MailErrors.h"
#include "mail/SmtpAuth.h"
#include "mail/SmtpConnection.h"

namespace nuv2xls {

namespace {

// How long a silent plain connection is given to answer a TLS hello.
constexpr long kTlsProbeMs = 5000;

std::string WithoutSecret(std::string text, const std::string& secret) {
  // An empty text is found at every position, so without this test stars would be put throughout
  // the reply.
  if (secret.empty()) return text;
  // The search goes on after the three stars just written, so a password made of stars cannot be
  // found in its own replacement again and again.
  for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
    text.replace(pos, secret.size(), "***");
  return text;
}

// 400 to 499 is temporary. Any other code counts as permanent, including a success code that
// arrives where a different one was needed.
bool Temporary(int code) { return code >= 400 && code < 500; }

const char* Kind(int code) { return Temporary(code) ? "temporary" : "permanent"; }

// "554 5.7.1 Rejected (permanent)".
std::string ReplyText(const TSmtpReply& reply) { return reply.Text() + " (" + Kind(reply.Code) + ")"; }

// A host name or address that cannot change what is connected to.
void CheckHost(const std::string& host) {
  if (host.empty()) throw ESmtpConnectError("Invalid host name \"\"", false);
  // A colon is not in the list, so a bare IPv6 address passes, but its bracketed form does not.
  // The false marks the failure as permanent, as a repeat with the same name would fail again.
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7F || std::strchr("/\\@?#[]%\"<>`{}|^", c) != nullptr)
      throw ESmtpConnectError("Invalid host name \"" + host + "\"", false);
}

// The data with every line that starts with "." doubled at that dot, ending
// in CR LF, followed by the end-of-data line.
std::string DotStuffed(const std::string& data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 8);
  bool lineStart = true;
  for (char c : data) {
    // A line holding just "." would end the message early. The receiver removes the added dot:
    // ".a" is sent as "..a" and arrives as ".a".
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  // The closing dot must stand on a line of its own, so data without a final CR LF gets one; empty
  // data gives "\r\n.\r\n".
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  out += ".\r\n";
  return out;
}

bool HasEightBit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// "<a@b>" without its brackets.
std::string Bare(const std::string& path) { return path.size() >= 2 ? path.substr(1, path.size() - 2) : path; }

// The AUTH mechanisms this client knows, strongest first.
enum class TMechanism { ScramSha256, CramMd5, Plain, Login };

struct TExtensions {
  bool StartTls = false;
  bool SmtpUtf8 = false;
  bool AnyAuth = false;
  std::vector<TMechanism> Mechanisms;  // offered and known, strongest first
};

TExtensions ParseExtensions(const TSmtpReply& reply) {
  TExtensions e;
  bool offered[4] = {};
  for (size_t i = 1; i < reply.Lines.size(); ++i) {
    std::string line = reply.Lines[i];
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "STARTTLS") e.StartTls = true;
    if (keyword == "SMTPUTF8") e.SmtpUtf8 = true;
    if (keyword == "AUTH" || keyword.rfind("AUTH=", 0) == 0) {
      e.AnyAuth = true;
      if (keyword.size() > 5) words.str(line.substr(5));
      for (std::string m; words >> m;) {
        if (m == "SCRAM-SHA-256") offered[int(TMechanism::ScramSha256)] = true;
        if (m == "CRAM-MD5") offered[int(TMechanism::CramMd5)] = true;
        if (m == "PLAIN") offered[int(TMechanism::Plain)] = true;
        if (m == "LOGIN") offered[int(TMechanism::Login)] = true;
      }
    }
  }
  for (int m = 0; m < 4; ++m)
    if (offered[m]) e.Mechanisms.push_back(static_cast<TMechanism>(m));
  return e;
}

// One dialogue; its replies are kept free of the password.
class TDialogue {
 public:
  // The server settings are held by reference and must outlive the dialogue.
  TDialogue(const TSmtpServer& server, TStopWait* stop)
      : server_(server), connection_(stop, server.Limits.MessageTimeoutMs, server.Limits.StopPollMs) {}

  TSmtpReply Command(const std::string& line, const std::string& shown) {
    connection_.Send(line + "\r\n", server_.Limits.ReplyTimeoutMs, shown);
    return Reply("the reply to " + shown);
  }
  TSmtpReply Reply(const std::string& what) {
    TSmtpReply reply = connection_.ReadReply(server_.Limits.ReplyTimeoutMs, what);
    for (std::string& line : reply.Lines) line = WithoutSecret(line, server_.Password);
    return reply;
  }
  void SendData(const std::string& data, const std::string& shown) {
    connection_.Send(data, server_.Limits.ReplyTimeoutMs, shown);
  }
  TSmtpConnection& Connection() { return connection_; }

 private:
  const TSmtpServer& server_;
  TSmtpConnection connection_;
};

// The greeting; on a plain connection that stays silent, a server that
// answers a TLS hello is named as one of implicit TLS.
TSmtpReply Greeting(TDialogue& d, const TSmtpServer& server) {
  if (server.ImplicitTls) {
    d.Connection().StartTls(server.Host, server.CaFile, server.Limits.ReplyTimeoutMs);
    return d.Reply("the greeting");
  }
  try {
    return d.Reply("the greeting");
  } catch (const ESmtpTransferTimeout&) {
    if (!d.Connection().PeerAnswersTls(std::min(kTlsProbeMs, server.Limits.ReplyTimeoutMs))) throw;
    throw ESmtpTlsError("no greeting in plain text: the server takes implicit TLS on this port (ImplicitTLS=1)",
                        /*temporary=*/false);
  }
}

TExtensions Hello(TDialogue& d, const std::string& domain) {
  TSmtpReply reply = d.Command("EHLO " + domain, "EHLO");
  if (reply.Code == 250) return ParseExtensions(reply);
  // A 4xx reply skips HELO and is raised as temporary. After a successful HELO the extensions are
  // all off, so there is no STARTTLS, and a configured login fails in Login.
  if (reply.Code >= 500) {  // a server that knows no EHLO
    reply = d.Command("HELO " + domain, "HELO");
    if (reply.Code == 250) return {};
  }
  throw ESmtpSendError("EHLO refused: " + ReplyText(reply), Temporary(reply.Code));
}

// The text of a 334 challenge, decoded.
std::string Challenge(const TSmtpReply& reply, const char* mechanism) {
  const std::optional<std::string> decoded = Base64Decode(reply.Lines.empty() ? "" : reply.Lines[0]);
  if (!decoded) throw ESmtpLoginError(std::string(mechanism) + ": the server's challenge is not base64", false);
  return *decoded;
}

TSmtpReply LoginScram(TDialogue& d, const TSmtpServer& server) {
  TScramSha256 scram(server.Login, server.Password);
  TSmtpReply reply = d.Command("AUTH SCRAM-SHA-256 " + Base64Encode(scram.ClientFirst()), "AUTH SCRAM-SHA-256");
  if (reply.Code != 334) return reply;
  reply = d.Command(Base64Encode(scram.ClientFinal(Challenge(reply, "SCRAM-SHA-256"))), "AUTH SCRAM-SHA-256");
  if (reply.Code != 334) return reply;
  if (!scram.ServerFinalIsValid(Challenge(reply, "SCRAM-SHA-256"))) {
    d.Command("*", "AUTH SCRAM-SHA-256");  // cancelled: the server did not prove itself
    throw ESmtpLoginError("SCRAM-SHA-256: the server's signature is wrong; the server does not know the password",
                          false);
  }
  return d.Command("", "AUTH SCRAM-SHA-256");
}

TSmtpReply LoginWith(TDialogue& d, const TSmtpServer& server, TMechanism mechanism) {
  TSmtpReply reply;
  switch (mechanism) {
    case TMechanism::ScramSha256: return LoginScram(d, server);
    case TMechanism::CramMd5:
      reply = d.Command("AUTH CRAM-MD5", "AUTH CRAM-MD5");
      if (reply.Code == 334)
        reply = d.Command(Base64Encode(CramMd5Response(server.Login, server.Password, Challenge(reply, "CRAM-MD5"))),
                          "AUTH CRAM-MD5");
      return reply;
    case TMechanism::Plain: {
      const std::string credentials = Base64Encode(std::string(1, '\0') + server.Login + '\0' + server.Password);
      reply = d.Command("AUTH PLAIN " + credentials, "AUTH PLAIN");
      if (reply.Code == 334) reply = d.Command(credentials, "AUTH PLAIN");
      return reply;
    }
    case TMechanism::Login:
      reply = d.Command("AUTH LOGIN", "AUTH LOGIN");
      if (reply.Code == 334) reply = d.Command(Base64Encode(server.Login), "the user name");
      if (reply.Code == 334) reply = d.Command(Base64Encode(server.Password), "the password");
      return reply;
  }
  return reply;
}

void Login(TDialogue& d, const TSmtpServer& server, const TExtensions& e) {
  if (e.Mechanisms.empty())
    throw ESmtpLoginError(e.AnyAuth ? "the server offers none of AUTH SCRAM-SHA-256, CRAM-MD5, PLAIN, LOGIN"
                                    : "a login is set but the server offers no AUTH",
                          false);
  TSmtpReply reply;
  for (TMechanism mechanism : e.Mechanisms) {
    reply = LoginWith(d, server, mechanism);
    if (reply.Code != 504) break;  // a mechanism offered but not taken after all: the next one
  }
  if (reply.Code != 235) throw ESmtpLoginError("login refused: " + ReplyText(reply), Temporary(reply.Code));
}

// The state of one message's recipients across its transactions.
struct TRecipients {
  std::vector<std::string> Pending;  // "<a@b>", not tried yet
  TSmtpDelivery& Delivery;
  void Refuse(const std::string& path, const std::string& why, bool temporary) {
    Delivery.Refused.push_back(Bare(path) + ": " + why);
    if (temporary) Delivery.Deferred.push_back(Bare(path));
  }
};

// RCPT TO for the pending recipients, as many as the server takes in one
// transaction (a 452 after an accepted one: the rest wait for the next).
// Those accepted are moved from Pending to the result, those refused are
// recorded and dropped; on a failure the ones not decided stay pending.
std::vector<std::string> AddRecipients(TDialogue& d, const TExtensions& e, TRecipients& r) {
  std::vector<std::string> accepted;
  size_t next = 0;
  try {
    for (; next < r.Pending.size(); ++next) {
      const std::string& to = r.Pending[next];
      if (HasEightBit(to) && !e.SmtpUtf8) {
        r.Refuse(to, "the address needs SMTPUTF8, which the server does not offer (permanent)", false);
        continue;
      }
      const TSmtpReply reply = d.Command("RCPT TO:" + to, "RCPT TO");
      if (reply.Code == 250 || reply.Code == 251)
        accepted.push_back(to);
      else if (reply.Code == 452 && !accepted.empty())
        break;  // too many recipients for this transaction: this one and the rest in the next
      else
        r.Refuse(to, ReplyText(reply), Temporary(reply.Code));
    }
  } catch (...) {
    r.Pending.erase(r.Pending.begin(), r.Pending.begin() + static_cast<long>(next));
    r.Pending.insert(r.Pending.begin(), accepted.begin(), accepted.end());
    throw;
  }
  r.Pending.erase(r.Pending.begin(), r.Pending.begin() + static_cast<long>(next));
  return accepted;
}

// One transaction: MAIL FROM, RCPT TO (AddRecipients), DATA. Raises on a
// failure of the whole transaction, its undecided recipients left pending.
void Transaction(TDialogue& d, const TComposedMail& mail, const TExtensions& e, TRecipients& r) {
  const bool utf8 =
      e.SmtpUtf8 && (HasEightBit(mail.EnvelopeFrom) || std::any_of(r.Pending.begin(), r.Pending.end(), HasEightBit));
  TSmtpReply reply = d.Command("MAIL FROM:" + mail.EnvelopeFrom + (utf8 ? " SMTPUTF8" : ""), "MAIL FROM");
  if (reply.Code != 250)
    throw ESmtpSendError("sender " + mail.EnvelopeFrom + " refused: " + ReplyText(reply), Temporary(reply.Code));

  const std::vector<std::string> accepted = AddRecipients(d, e, r);
  if (accepted.empty()) return;  // every recipient refused: nothing is pending either
  try {
    reply = d.Command("DATA", "DATA");
    if (reply.Code != 354) throw ESmtpSendError("DATA refused: " + ReplyText(reply), Temporary(reply.Code));
    d.SendData(DotStuffed(mail.Data), "the message");
    reply = d.Reply("the reply to the end of the data");
    if (reply.Code != 250)
      throw ESmtpSendError("message refused after the data: " + ReplyText(reply), Temporary(reply.Code));
  } catch (...) {
    r.Pending.insert(r.Pending.begin(), accepted.begin(), accepted.end());
    throw;
  }
  for (const std::string& to : accepted) r.Delivery.Accepted.push_back(Bare(to));
}

}  // namespace

bool IsLocalHost(std::string_view host) {
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The size test demands a name before ".localhost", so ".localhost" alone does not count.
  if (lower == "localhost" || (lower.size() > 10 && lower.compare(lower.size() - 10, 10, ".localhost") == 0))
    return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, lower.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, lower.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TSmtpDelivery SendSmtpMail(const TSmtpServer& server, const TComposedMail& mail, TStopWait* stop) {
  CheckHost(server.Host);
  TDialogue d(server, stop);
  TSmtpConnection& connection = d.Connection();
  connection.Connect(server.Host, server.Port, server.Limits.ConnectTimeoutMs);

  TSmtpReply reply = Greeting(d, server);
  if (reply.Code != 220)
    throw ESmtpConnectError("the server refused the session: " + ReplyText(reply), Temporary(reply.Code));
  const std::string domain = connection.LocalAddressLiteral();
  TExtensions e = Hello(d, domain);

  if (server.ImplicitTls) {
    // Encrypted from the start: STARTTLS is not for this session.
  } else if (e.StartTls) {
    // Once offered, TLS is the only way on: the login never goes out in clear.
    reply = d.Command("STARTTLS", "STARTTLS");
    if (reply.Code != 220)
      throw ESmtpTlsError("STARTTLS refused: " + ReplyText(reply) + "; nothing was sent", Temporary(reply.Code));
    connection.StartTls(server.Host, server.CaFile, server.Limits.ReplyTimeoutMs);
    e = Hello(d, domain);
  } else if (server.RequireTls) {
    throw ESmtpTlsError("the server does not offer STARTTLS and RequireTLS is set; nothing was sent", false);
  }

  TSmtpDelivery delivery;
  delivery.Encrypted = connection.Encrypted();
  if (!server.Login.empty()) {
    Login(d, server, e);
    delivery.LoginInClear = !delivery.Encrypted && !IsLocalHost(server.Host);
  }
  if (HasEightBit(mail.EnvelopeFrom) && !e.SmtpUtf8)
    throw ESmtpSendError("sender " + mail.EnvelopeFrom + " needs SMTPUTF8, which the server does not offer", false);

  TRecipients recipients{mail.EnvelopeTo, delivery};
  while (!recipients.Pending.empty()) {
    try {
      Transaction(d, mail, e, recipients);
    } catch (const ESmtpError& error) {
      if (delivery.Accepted.empty()) throw;
      // Earlier transactions went through: the rest is refused with this error.
      for (const std::string& to : recipients.Pending) recipients.Refuse(to, error.what(), error.Temporary());
      return delivery;
    }
  }
  if (delivery.Accepted.empty()) {
    std::string refused;
    for (const std::string& r : delivery.Refused) refused += (refused.empty() ? "" : "; ") + r;
    throw ESmtpSendError("every recipient refused: " + refused, delivery.Deferred);
  }

  // Accepted: whatever happens to QUIT, the message has gone.
  try {
    d.Command("QUIT", "QUIT");
  } catch (const ESmtpError&) {}
  return delivery;
}

}  // namespace nuv2xls
