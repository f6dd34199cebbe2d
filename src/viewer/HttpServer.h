// The viewer's HTTP server: an event-driven server (one polling thread over
// epoll) that only parses requests and writes answers, and a pool of workers
// that run the handlers. A client that is slow to send or read holds no
// worker; a connection must deliver its next request's headers within a
// deadline, and each client address may hold only so many connections.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace nuv2xls {

// Header names compare without regard to case.
struct TCaseless {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct THttpRequest {
  std::string Method;
  std::string Path;
  std::string Body;
  std::string ClientAddress;  // the peer's IP address as text
  std::map<std::string, std::string, TCaseless> Headers;

  bool Has(const std::string& name) const { return Headers.count(name) != 0; }
  // The header's value ("" when absent).
  const std::string& Header(const std::string& name) const;
  // The value of a cookie of the Cookie header ("" when absent).
  std::string Cookie(const std::string& name) const;
};

struct THttpResponse {
  int Status = 200;
  std::string ContentType;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;

  void Set(int status, std::string body, std::string contentType) {
    Status = status;
    Body = std::move(body);
    ContentType = std::move(contentType);
  }
  void Header(std::string name, std::string value) { Headers.emplace_back(std::move(name), std::move(value)); }
};

struct THttpLimits {
  size_t MaxBodyBytes = 1 << 20;    // larger bodies get 413
  unsigned HeaderSeconds = 10;      // for the next request's headers, from connect or the last answer
  unsigned InactivitySeconds = 30;  // nothing read or written for this long ends a connection
  unsigned ConnectionsPerAddress = 32;
  unsigned Connections = 900;
  unsigned Workers = 8;
};

struct THttpTls {
  std::string Certificate;  // PEM texts; empty: plain HTTP
  std::string Key;
};

class THttpServer {
 public:
  using THandler = std::function<void(const THttpRequest&, THttpResponse&)>;

  THttpServer(THandler handler, THttpLimits limits, THttpTls tls = {});
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Takes the address (SO_REUSEADDR only: a second program on the same
  // address fails); false with the reason.
  bool Bind(const std::string& host, int port, std::string& error);
  int BoundPort() const { return port_; }
  bool Tls() const { return !tls_.Certificate.empty(); }

  // Serves until Stop; false with the reason when the server cannot start.
  bool Serve(std::string& error);
  // Lets the running handlers finish, answers the waiting ones 503 and closes.
  void Stop();
  bool Running() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  THttpTls tls_;
  int port_ = 0;
};

}  // namespace nuv2xls
