// One TCP connection to an SMTP server, switched to TLS on request, whose
// every wait is bounded (its own time-out and the deadline of the whole
// message) and ends within a fraction of a second once a stop is requested.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StopWait.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace nuv2xls {

struct TSmtpReply {
  int Code = 0;
  std::vector<std::string> Lines;  // the texts after the code, control characters blanked
  // "554 5.7.1 Rejected" (lines joined with " / "), for result lines.
  std::string Text() const;
};

// A TLS handshake record or alert: what a server of implicit TLS sends.
bool LooksLikeTlsRecord(std::string_view bytes);

class TSmtpConnection {
 public:
  using TInstant = std::chrono::steady_clock::time_point;

  // stop may be nullptr; messageTimeoutMs, counted from now, bounds every
  // wait of the connection.
  TSmtpConnection(TStopWait* stop, long messageTimeoutMs, long stopPollMs);
  ~TSmtpConnection();
  TSmtpConnection(const TSmtpConnection&) = delete;
  TSmtpConnection& operator=(const TSmtpConnection&) = delete;

  // The TCP connection, bounded by connectTimeoutMs over all addresses of the host.
  void Connect(const std::string& host, int port, long connectTimeoutMs);
  // TLS over the connection, the certificate verified for host against the
  // system's CA store plus caFile when given. A peer that answers the TLS
  // hello with an SMTP reply in plain text is named so (a permanent failure).
  void StartTls(const std::string& host, const std::string& caFile, long timeoutMs);
  // For a plain connection on which the peer has sent nothing: whether it
  // answers a TLS hello with TLS, as a server of implicit TLS does.
  bool PeerAnswersTls(long timeoutMs);
  // Sends all of data; gives up when no byte moves for idleTimeoutMs.
  void Send(std::string_view data, long idleTimeoutMs, const std::string& what);
  // One whole reply (all its lines); `what` names it in error texts.
  TSmtpReply ReadReply(long timeoutMs, const std::string& what);

  bool Encrypted() const { return ssl_ != nullptr; }
  // "[127.0.0.1]": this end's address as an EHLO domain literal.
  std::string LocalAddressLiteral() const;

 private:
  enum class TDirection { Read, Write };
  // Waits until the socket is ready or the wait's bound runs out (throws).
  struct TBound {
    TInstant Until;
    long TimeoutMs;  // the wait's own time-out, for the error text
  };
  TBound Bound(long timeoutMs) const;
  void WaitFor(TDirection direction, const TBound& bound, const std::string& what);
  size_t ReadSome(char* buffer, size_t size, const TBound& bound, const std::string& what);
  [[noreturn]] void RaiseTimeout(const TBound& bound, const std::string& what) const;
  [[noreturn]] void RaiseTlsFailure(const std::string& what, unsigned long verifyResult) const;
  SSL_CTX* NewTlsContext();
  SSL* NewTlsSession(SSL_CTX* ctx);
  // Runs the handshake; false when it failed (the error left in OpenSSL's queue).
  bool Handshake(SSL* ssl, long timeoutMs);

  TStopWait* stop_;
  long messageTimeoutMs_;
  TInstant messageDeadline_;
  long stopPollMs_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string input_;           // received bytes not yet taken as reply lines
  std::string handshakeBytes_;  // the first bytes the peer sent during a handshake
};

}  // namespace nuv2xls
