/*
 * Delivers one composed message over a single SMTP session. SendSmtpMail keeps the order the
 * protocol needs: connect, greeting, EHLO, STARTTLS and a second EHLO where offered, login,
 * sender, recipients, data, QUIT. TDialogue owns the connection and carries commands and replies,
 * masking the password in reply lines. A reply that ends the attempt becomes an exception that
 * also says whether the cause is temporary; a refused recipient is merely recorded while another
 * one is accepted.
 */
#include "mail/SmtpClient.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "mail/MailErrors.h"
#include "mail/SmtpConnection.h"

namespace nuv2xls {

namespace {

std::string Base64(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. For 5 bytes the buffer has 4
  // * 2 + 1 = 9, the call returns 8, and resize cuts off the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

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

struct TExtensions {
  bool StartTls = false;
  // AnyAuth records that an AUTH line was seen even if it names neither known method, so that
  // Login can tell the two failures apart.
  bool Plain = false, Login = false, AnyAuth = false;
};

TExtensions ParseExtensions(const TSmtpReply& reply) {
  TExtensions e;
  for (size_t i = 1; i < reply.Lines.size(); ++i) {
    std::string line = reply.Lines[i];
    // Keywords and method names may come in either letter case; comparing in upper case accepts
    // both.
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "STARTTLS") e.StartTls = true;
    if (keyword == "AUTH" || keyword.rfind("AUTH=", 0) == 0) {
      e.AnyAuth = true;
      if (keyword.size() > 5) words.str(line.substr(5));
      for (std::string m; words >> m;) {
        // Flags are only ever switched on, so several AUTH lines add up: "AUTH LOGIN" and "AUTH
        // PLAIN" together set both.
        e.Plain = e.Plain || m == "PLAIN";
        e.Login = e.Login || m == "LOGIN";
      }
    }
  }
  return e;
}

// One dialogue; its replies are kept free of the password.
class TDialogue {
 public:
  // The server settings are held by reference and must outlive the dialogue.
  TDialogue(const TSmtpServer& server, TStopWait* stop)
      : server_(server), connection_(stop, server.Limits.MessageTimeoutMs, server.Limits.StopPollMs) {}

  // The line may carry the login, so error texts name the command by shown instead.
  TSmtpReply Command(const std::string& line, const std::string& shown) {
    connection_.Send(line + "\r\n", server_.Limits.ReplyTimeoutMs, shown);
    return Reply("the reply to " + shown);
  }
  // Called directly where the server speaks without a new command: for the greeting and after the
  // message data. Masking here covers the replies to Command as well.
  TSmtpReply Reply(const std::string& what) {
    TSmtpReply reply = connection_.ReadReply(server_.Limits.ReplyTimeoutMs, what);
    for (std::string& line : reply.Lines) line = WithoutSecret(line, server_.Password);
    return reply;
  }
  TSmtpConnection& Connection() { return connection_; }

 private:
  const TSmtpServer& server_;
  TSmtpConnection connection_;
};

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

void Login(TDialogue& d, const TSmtpServer& server, const TExtensions& e) {
  TSmtpReply reply;
  if (e.Plain) {
    // The text is NUL, login, NUL, password: "u" and "p" give "AHUAcA==". The leading NUL is built
    // with a count because a "\0" literal would make an empty string.
    reply =
        d.Command("AUTH PLAIN " + Base64(std::string(1, '\0') + server.Login + '\0' + server.Password), "AUTH PLAIN");
    // 334 means the server did not take the credentials on the command line and asks for them on a
    // line of their own.
    if (reply.Code == 334)
      reply = d.Command(Base64(std::string(1, '\0') + server.Login + '\0' + server.Password), "AUTH PLAIN");
  } else if (e.Login) {
    reply = d.Command("AUTH LOGIN", "AUTH LOGIN");
    // Each step is sent only after a 334. Any other reply skips the rest and reaches the check for
    // 235 below.
    if (reply.Code == 334) reply = d.Command(Base64(server.Login), "the user name");
    if (reply.Code == 334) reply = d.Command(Base64(server.Password), "the password");
  } else {
    throw ESmtpLoginError(e.AnyAuth ? "the server offers neither AUTH PLAIN nor AUTH LOGIN"
                                    : "a login is set but the server offers no AUTH",
                          false);
  }
  if (reply.Code != 235) throw ESmtpLoginError("login refused: " + ReplyText(reply), Temporary(reply.Code));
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

  // The server speaks first in SMTP; its greeting has to be read before EHLO, or each later reply
  // would be taken for the wrong command.
  TSmtpReply reply = d.Reply("the greeting");
  if (reply.Code != 220)
    throw ESmtpConnectError("the server refused the session: " + ReplyText(reply), Temporary(reply.Code));
  const std::string domain = connection.LocalAddressLiteral();
  TExtensions e = Hello(d, domain);

  if (e.StartTls) {
    // Once offered, TLS is the only way on: the login never goes out in clear.
    reply = d.Command("STARTTLS", "STARTTLS");
    if (reply.Code != 220)
      throw ESmtpTlsError("STARTTLS refused: " + ReplyText(reply) + "; nothing was sent", Temporary(reply.Code));
    connection.StartTls(server.Host, server.CaFile, server.Limits.ReplyTimeoutMs);
    // TLS starts the session afresh, so the extensions are asked for again and the list received
    // in clear is replaced. A server may offer AUTH only now.
    e = Hello(d, domain);
  } else if (server.RequireTls) {
    throw ESmtpTlsError("the server does not offer STARTTLS and RequireTLS is set; nothing was sent", false);
  }

  TSmtpDelivery delivery;
  delivery.Encrypted = connection.Encrypted();
  if (!server.Login.empty()) {
    Login(d, server, e);
    // Set only after a successful login, as Login throws otherwise. A local host is left out
    // because the password does not leave the machine.
    delivery.LoginInClear = !delivery.Encrypted && !IsLocalHost(server.Host);
  }

  reply = d.Command("MAIL FROM:" + mail.EnvelopeFrom, "MAIL FROM");
  if (reply.Code != 250)
    throw ESmtpSendError("sender " + mail.EnvelopeFrom + " refused: " + ReplyText(reply), Temporary(reply.Code));

  bool anyTemporary = false;
  for (const std::string& to : mail.EnvelopeTo) {
    reply = d.Command("RCPT TO:" + to, "RCPT TO");
    // Takes off the angle brackets for the result lists: "<a@b>" becomes "a@b".
    const std::string address = to.size() >= 2 ? to.substr(1, to.size() - 2) : to;
    // 251 also means accepted: the server will forward the message to another address.
    if (reply.Code == 250 || reply.Code == 251) {
      delivery.Accepted.push_back(address);
    } else {
      anyTemporary = anyTemporary || Temporary(reply.Code);
      delivery.Refused.push_back(address + ": " + ReplyText(reply));
    }
  }
  // One accepted recipient is enough to go on. If none is left, one temporary refusal makes the
  // whole failure temporary: 550 for one address and 450 for another can be tried again.
  if (delivery.Accepted.empty()) {
    std::string refused;
    for (const std::string& r : delivery.Refused) refused += (refused.empty() ? "" : "; ") + r;
    throw ESmtpSendError("every recipient refused: " + refused, anyTemporary);
  }

  reply = d.Command("DATA", "DATA");
  // 354 is the server's go-ahead for the data; sent without it, the message lines would be read as
  // commands.
  if (reply.Code != 354) throw ESmtpSendError("DATA refused: " + ReplyText(reply), Temporary(reply.Code));
  connection.Send(DotStuffed(mail.Data), server.Limits.ReplyTimeoutMs, "the message");
  reply = d.Reply("the reply to the end of the data");
  if (reply.Code != 250)
    throw ESmtpSendError("message refused after the data: " + ReplyText(reply), Temporary(reply.Code));

  // Accepted: whatever happens to QUIT, the message has gone.
  try {
    d.Command("QUIT", "QUIT");
  } catch (const ESmtpError&) {}
  return delivery;
}

}  // namespace nuv2xls
