/*
 * Carries SMTP text over one non-blocking socket, in clear or through OpenSSL, and turns the ways
 * a transfer can fail into exceptions of separate types. Connect has to come first; StartTls may
 * follow, and once ssl_ is set ReadSome and Send go through it instead of the bare socket. When
 * the socket has nothing to give or take, the loops turn to WaitFor, which looks at the stop
 * request and the time left before they try again. ReadReply cuts lines out of input_, which keeps
 * surplus bytes from one call to the next.
 */
#include "mail/SmtpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "mail/MailErrors.h"

namespace nuv2xls {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A reply line longer than this, or a reply of more lines, is not SMTP.
constexpr size_t kMaxReplyLine = 4096;
constexpr size_t kMaxReplyLines = 200;

// Whole seconds are shown as such, the rest in milliseconds: 5000 gives "5 s", 1500 gives "1500
// ms".
std::string Seconds(long ms) { return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"; }

// Server text as it may stand in a log line: printable ASCII only, bounded.
std::string PrintableText(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 300)) out += c < 0x20 || c >= 0x7F ? (c >= 0x80 ? '?' : ' ') : char(c);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// A setting that does not fit the server does not mend itself: permanent.
[[noreturn]] void RaiseTlsAsReply(const std::string& what) {
  throw ESmtpTlsError("the server sent TLS as " + what + "; it takes implicit TLS on this port", /*temporary=*/false);
}

}  // namespace

// Empty lines are left out: code 250 with the lines "ok", "" and "done" gives "250 ok / done".
std::string TSmtpReply::Text() const {
  std::string text = std::to_string(Code);
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (Lines[i].empty()) continue;
    text += (i == 0 ? " " : " / ") + Lines[i];
  }
  return text;
}

// The message deadline is fixed here, so time spent before Connect counts too. A poll interval of
// zero or less becomes 200 ms: poll() would spin on 0 and wait without end on a negative value.
TSmtpConnection::TSmtpConnection(TStopWait* stop, long messageTimeoutMs, long stopPollMs)
    : stop_(stop),
      messageTimeoutMs_(messageTimeoutMs),
      messageDeadline_(steady_clock::now() + milliseconds(messageTimeoutMs)),
      stopPollMs_(stopPollMs > 0 ? stopPollMs : 200) {}

// The BIO made by SSL_set_fd does not own the socket, so SSL_free leaves it open and it is closed
// here.
TSmtpConnection::~TSmtpConnection() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

// The earlier of the two limits wins. With 10 s of the message left, a time-out of 30000 ends at
// the message deadline, while TimeoutMs stays 30000.
TSmtpConnection::TBound TSmtpConnection::Bound(long timeoutMs) const {
  const TInstant own = steady_clock::now() + milliseconds(timeoutMs);
  return {std::min(own, messageDeadline_), timeoutMs};
}

void TSmtpConnection::RaiseTimeout(const TBound& bound, const std::string& what) const {
  // Bound() caps Until at the message deadline, so equality means that this deadline, not the
  // wait's own time-out, ran out.
  if (bound.Until >= messageDeadline_)
    throw ESmtpTransferTimeout("the message was not through within " + Seconds(messageTimeoutMs_) + " (waiting for " +
                               what + ")");
  throw ESmtpTransferTimeout("nothing received within " + Seconds(bound.TimeoutMs) + " (waiting for " + what + ")");
}

// Polls in slices of at most stopPollMs_, so a stop request is noticed between slices: with 30 s
// left and 200 ms slices, up to 200 ms late. The stop is looked at before the time left and so
// wins when both are due. An interrupted poll just starts another round.
void TSmtpConnection::WaitFor(TDirection direction, const TBound& bound, const std::string& what) {
  for (;;) {
    if (stop_ && stop_->Wait(0) == TWaitResult::Signalled)
      throw ESmtpStopped("the transfer was ended by a stop request (waiting for " + what + ")");
    const auto left = std::chrono::duration_cast<milliseconds>(bound.Until - steady_clock::now()).count();
    if (left <= 0) RaiseTimeout(bound, what);
    pollfd p{fd_, static_cast<short>(direction == TDirection::Read ? POLLIN : POLLOUT), 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, stopPollMs_)));
    if (n < 0 && errno != EINTR) throw ESmtpSendError("poll failed: " + ErrnoText(errno));
    if (n > 0) return;  // ready, or an error the next read or write reports
  }
}

// Tries the addresses in the resolver's order under one shared bound. A refused address moves on
// to the next; a time-out or a stop ends the whole attempt. On success the socket stays in fd_.
void TSmtpConnection::Connect(const std::string& host, int port, long connectTimeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw ESmtpConnectError("Could not resolve host: " + host + " (" + gai_strerror(rc) + ")");
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);

  const std::string target = host + " port " + service;
  const TBound bound = Bound(connectTimeoutMs);
  std::string lastError = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so that connect, reads and writes return at once and the waiting is left to
    // WaitFor, where the limits are kept.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = ErrnoText(errno);
      continue;
    }
    // Set before the outcome is known: WaitFor polls fd_, and the destructor closes it should
    // WaitFor throw.
    fd_ = fd;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      lastError = ErrnoText(errno);
    } else {
      try {
        WaitFor(TDirection::Write, bound, "the connection");
      } catch (const ESmtpTransferTimeout&) {
        // The end of the whole message's time is passed on as it is; only the connection's own
        // time-out becomes ESmtpConnectTimeout.
        if (bound.Until >= messageDeadline_) throw;
        throw ESmtpConnectTimeout("Failed to connect to " + target + " after " + Seconds(connectTimeoutMs));
      }
      // A writable socket only says that the attempt is over; SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) return;
      lastError = ErrnoText(error);
    }
    ::close(fd);
    // Forgotten once closed, or the destructor could close a descriptor number that has been given
    // out again.
    fd_ = -1;
  }
  throw ESmtpConnectError("Failed to connect to " + target + ": " + lastError);
}

// An IPv6 address needs the "IPv6:" tag, so ::1 gives "[IPv6:::1]". When the address cannot be
// read, loopback stands in.
std::string TSmtpConnection::LocalAddressLiteral() const {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  char text[INET6_ADDRSTRLEN] = {};
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    if (local.ss_family == AF_INET &&
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text))
      return std::string("[") + text + "]";
    if (local.ss_family == AF_INET6 &&
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text))
      return std::string("[IPv6:") + text + "]";
  }
  return "[127.0.0.1]";
}

// A failed certificate check takes precedence over OpenSSL's error queue; with neither, the peer
// is taken to have closed the connection.
void TSmtpConnection::RaiseTlsFailure(const std::string& what, unsigned long verifyResult) const {
  std::string detail;
  if (verifyResult != X509_V_OK) {
    detail = std::string("certificate not trusted: ") + X509_verify_cert_error_string(static_cast<long>(verifyResult));
  } else {
    char buffer[256] = {};
    const unsigned long code = ERR_get_error();
    if (code) ERR_error_string_n(code, buffer, sizeof buffer);
    detail = code ? buffer : "connection closed";
  }
  // SSL_get_error also looks at this thread's queue, so an entry left behind could distort the
  // result of a later TLS call.
  ERR_clear_error();
  // A certificate or a setting that does not fit does not mend itself.
  throw ESmtpTlsError("TLS " + what + " failed: " + detail, /*temporary=*/false);
}

namespace {

constexpr size_t kHandshakeBytesKept = 64;

// Keeps the first bytes the peer sends during a handshake, to tell a plain
// SMTP reply or a TLS record from other failures.
long KeepFirstBytes(BIO* bio, int oper, const char* argp, size_t, int, long, int ret, size_t* processed) {
  // OpenSSL calls this before and after an operation; only after a successful read does argp hold
  // received bytes.
  if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed && argp) {
    std::string* kept = reinterpret_cast<std::string*>(BIO_get_callback_arg(bio));
    // With 60 bytes kept and 11 arriving, room is 4 and the other 7 are dropped.
    const size_t room = kHandshakeBytesKept - std::min(kept->size(), kHandshakeBytesKept);
    kept->append(argp, std::min(*processed, room));
  }
  // OpenSSL takes the returned value as the result of the read, so it must be handed back
  // unchanged.
  return ret;
}

// Only the first three bytes count: "220 ready" passes, "199" does not.
bool LooksLikeSmtpReply(std::string_view bytes) {
  return bytes.size() >= 3 && std::all_of(bytes.begin(), bytes.begin() + 3, ::isdigit) && bytes[0] >= '2' &&
         bytes[0] <= '5';
}

}  // namespace

// Fewer than two bytes give false; ReadReply asks again as more bytes arrive.
bool LooksLikeTlsRecord(std::string_view bytes) {
  // A handshake record or an alert, protocol major version 3.
  return bytes.size() >= 2 && (bytes[0] == 0x16 || bytes[0] == 0x15) && bytes[1] == 0x03;
}

SSL_CTX* TSmtpConnection::NewTlsContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) RaiseTlsFailure("set-up", X509_V_OK);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // With partial writes SSL_write may return after one record of at most 16384 bytes, so Send sees
  // progress and renews its idle limit.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

// The caller owns the session. The callback keeps a pointer to handshakeBytes_, so the session
// must not outlive this object; clearing it first keeps an earlier handshake's bytes out of the
// verdict.
SSL* TSmtpConnection::NewTlsSession(SSL_CTX* ctx) {
  SSL* ssl = SSL_new(ctx);
  if (!ssl) RaiseTlsFailure("set-up", X509_V_OK);
  if (SSL_set_fd(ssl, fd_) != 1) {
    SSL_free(ssl);
    RaiseTlsFailure("set-up", X509_V_OK);
  }
  handshakeBytes_.clear();
  BIO* bio = SSL_get_rbio(ssl);
  BIO_set_callback_arg(bio, reinterpret_cast<char*>(&handshakeBytes_));
  BIO_set_callback_ex(bio, KeepFirstBytes);
  return ssl;
}

// One bound covers all rounds, so a peer that trickles bytes cannot stretch the handshake.
// Time-outs and stops leave as exceptions, not as false.
bool TSmtpConnection::Handshake(SSL* ssl, long timeoutMs) {
  const TBound bound = Bound(timeoutMs);
  for (;;) {
    const int rc = SSL_connect(ssl);
    if (rc == 1) return true;
    const int error = SSL_get_error(ssl, rc);
    if (error == SSL_ERROR_WANT_READ)
      WaitFor(TDirection::Read, bound, "the TLS handshake");
    else if (error == SSL_ERROR_WANT_WRITE)
      WaitFor(TDirection::Write, bound, "the TLS handshake");
    else
      return false;
  }
}

void TSmtpConnection::StartTls(const std::string& host, const std::string& caFile, long timeoutMs) {
  ctx_ = NewTlsContext();
  SSL_CTX_set_default_verify_paths(ctx_);
  if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1) {
    ERR_clear_error();
    throw ESmtpTlsError("cannot read the CA file \"" + caFile + "\"", /*temporary=*/false);
  }
  // Has to precede NewTlsSession, because a session copies the verify mode from its context when
  // it is created.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // Set before the handshake, so Encrypted() tells something only after StartTls has returned
  // normally.
  ssl_ = NewTlsSession(ctx_);
  // The certificate must name the host as written in the settings.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  in6_addr ignored;
  // An IP address is matched against the certificate's IP entries and sent without a server name,
  // since that TLS extension carries DNS names only.
  if (::inet_pton(AF_INET, host.c_str(), &ignored) == 1 || ::inet_pton(AF_INET6, host.c_str(), &ignored) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    // "*.example.com" still matches, "mx*.example.com" does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    SSL_set_tlsext_host_name(ssl_, host.c_str());
  }
  if (Handshake(ssl_, timeoutMs)) return;
  if (LooksLikeSmtpReply(handshakeBytes_)) {
    ERR_clear_error();
    // The handshake took a record header's worth; the rest of the line is waiting.
    char more[256];
    // Takes only what has already arrived: of "220 mail ready" the handshake may have read "220
    // m", and this adds the rest for the error text.
    const ssize_t n = ::recv(fd_, more, sizeof more, MSG_DONTWAIT);
    if (n > 0) handshakeBytes_.append(more, static_cast<size_t>(n));
    const std::string line = handshakeBytes_.substr(0, handshakeBytes_.find_first_of("\r\n"));
    throw ESmtpTlsError("TLS handshake failed: the server answered in plain text (\"" + PrintableText(line) +
                            "\"); it takes no implicit TLS on this port",
                        /*temporary=*/false);
  }
  RaiseTlsFailure("handshake", SSL_get_verify_result(ssl_));
}

// Bytes already received decide without a probe. Otherwise a throw-away session sends a hello,
// after which the connection is no use for plain SMTP. The verdict rests on the first bytes that
// came back, so a handshake refused with an alert still counts as TLS.
bool TSmtpConnection::PeerAnswersTls(long timeoutMs) {
  if (!input_.empty() || ssl_) return LooksLikeTlsRecord(input_);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(NewTlsContext(), &SSL_CTX_free);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);  // nothing is sent over it
  std::unique_ptr<SSL, decltype(&SSL_free)> probe(NewTlsSession(ctx.get()), &SSL_free);
  // Silence or a broken connection is an answer here, not an error; a stop request still passes
  // through.
  try {
    Handshake(probe.get(), timeoutMs);
  } catch (const ESmtpTransferTimeout&) {
  } catch (const ESmtpSendError&) {}
  ERR_clear_error();
  return LooksLikeTlsRecord(handshakeBytes_);
}

// Reads first and waits only when nothing is there: ssl_ may hold decrypted bytes that polling the
// socket would not show. A TLS read can also need the socket writable.
size_t TSmtpConnection::ReadSome(char* buffer, size_t size, const TBound& bound, const std::string& what) {
  for (;;) {
    if (ssl_) {
      const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      if (n > 0) return static_cast<size_t>(n);
      const int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_WANT_READ)
        WaitFor(TDirection::Read, bound, what);
      else if (error == SSL_ERROR_WANT_WRITE)
        WaitFor(TDirection::Write, bound, what);
      else {
        ERR_clear_error();
        throw ESmtpSendError("the server closed the connection (waiting for " + what + ")");
      }
      continue;
    }
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) throw ESmtpSendError("the server closed the connection (waiting for " + what + ")");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      WaitFor(TDirection::Read, bound, what);
    else
      throw ESmtpSendError("connection lost: " + ErrnoText(errno) + " (waiting for " + what + ")");
  }
}

void TSmtpConnection::Send(std::string_view data, long idleTimeoutMs, const std::string& what) {
  while (!data.empty()) {
    // Renewed each round, so the limit runs from the last progress, while the message deadline
    // still caps the total.
    const TBound bound = Bound(idleTimeoutMs);
    const size_t chunk = std::min<size_t>(data.size(), 1 << 16);
    size_t sent = 0;
    if (ssl_) {
      const int n = SSL_write(ssl_, data.data(), static_cast<int>(chunk));
      if (n > 0) {
        sent = static_cast<size_t>(n);
      } else {
        const int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_READ)
          WaitFor(TDirection::Read, bound, "the server to take " + what);
        else if (error == SSL_ERROR_WANT_WRITE)
          WaitFor(TDirection::Write, bound, "the server to take " + what);
        else {
          ERR_clear_error();
          throw ESmtpSendError("the server closed the connection (sending " + what + ")");
        }
      }
    } else {
      // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could end the
      // process.
      const ssize_t n = ::send(fd_, data.data(), chunk, MSG_NOSIGNAL);
      if (n > 0)
        sent = static_cast<size_t>(n);
      else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        WaitFor(TDirection::Write, bound, "the server to take " + what);
      else
        throw ESmtpSendError("connection lost: " + ErrnoText(errno) + " (sending " + what + ")");
    }
    // After a wait sent is 0, so the next round offers the same bytes again, as OpenSSL requires
    // of a repeated SSL_write.
    data.remove_prefix(sent);
  }
}

// One bound covers the whole reply. "250-SIZE" asks for another line, "250 OK" or a bare "250"
// ends it, and Code is that of the last line.
TSmtpReply TSmtpConnection::ReadReply(long timeoutMs, const std::string& what) {
  const TBound bound = Bound(timeoutMs);
  TSmtpReply reply;
  for (;;) {
    size_t end = input_.find('\n');
    while (end == std::string::npos) {
      // Checked before reading on, because a TLS record may hold no newline and the wait would
      // then end in a mere time-out.
      if (!ssl_ && reply.Lines.empty() && LooksLikeTlsRecord(input_)) RaiseTlsAsReply(what);
      if (input_.size() > kMaxReplyLine) throw ESmtpSendError("the server sent an overlong line as " + what);
      char buffer[4096];
      const size_t n = ReadSome(buffer, sizeof buffer, bound, what);
      input_.append(buffer, n);
      end = input_.find('\n');
    }
    std::string line = input_.substr(0, end);
    // Whatever follows the newline stays for the next line or the next reply.
    input_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool coded = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, ::isdigit) &&
                       (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    // A TLS record can contain a newline byte by chance and so get here as a line.
    if (!coded && !ssl_ && reply.Lines.empty() && LooksLikeTlsRecord(line)) RaiseTlsAsReply(what);
    if (!coded || line[0] < '2' || line[0] > '5')
      throw ESmtpSendError("the server sent no SMTP reply as " + what + ": \"" + PrintableText(line) + "\"");
    reply.Code = std::stoi(line.substr(0, 3));
    reply.Lines.push_back(PrintableText(line.size() > 4 ? std::string_view(line).substr(4) : std::string_view()));
    if (line.size() == 3 || line[3] == ' ') return reply;
    // Comes after the return above, so a reply whose 200th line is its last is still accepted.
    if (reply.Lines.size() >= kMaxReplyLines) throw ESmtpSendError("the server sent an endless reply as " + what);
  }
}

}  // namespace nuv2xls
