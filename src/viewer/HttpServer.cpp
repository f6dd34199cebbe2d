#include "viewer/HttpServer.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace nuv2xls {

namespace {

using TClock = std::chrono::steady_clock;

// A body announced larger than this is refused before it is read; a smaller
// oversized one is read and dropped, so that the client sees the answer.
constexpr size_t kUnreadBodyFactor = 16;
constexpr auto kSweepPeriod = std::chrono::milliseconds(200);

// One TCP connection, from accept to close.
struct TConnection {
  int Fd = -1;
  bool Waiting = true;  // for the headers of its next request
  TClock::time_point Since = TClock::now();
  bool Cut = false;
};

// One request on a connection, from its headers to its answer.
struct TExchange {
  MHD_Connection* Connection = nullptr;
  THttpRequest Request;
  THttpResponse Response;
  bool TooLarge = false;
  bool Dispatched = false;
  bool Answered = false;
};

MHD_Result AddHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& headers = *static_cast<std::map<std::string, std::string, TCaseless>*>(cls);
  headers.emplace(key ? key : "", value ? value : "");
  return MHD_YES;
}

std::string PeerAddress(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "";
  char host[NI_MAXHOST] = "";
  const socklen_t length =
      info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : static_cast<socklen_t>(sizeof(sockaddr_in));
  if (getnameinfo(info->client_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

// The Content-Length as a number (MHD has checked its form); huge when it does not fit.
uint64_t AnnouncedLength(const std::string& text) {
  if (text.size() > 15) return UINT64_MAX;
  uint64_t n = 0;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') n = n * 10 + static_cast<uint64_t>(ch - '0');
  return n;
}

MHD_Result Queue(MHD_Connection* c, const THttpResponse& r) {
  MHD_Response* response =
      MHD_create_response_from_buffer(r.Body.size(), const_cast<char*>(r.Body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  if (!r.ContentType.empty()) MHD_add_response_header(response, "Content-Type", r.ContentType.c_str());
  for (const auto& [name, value] : r.Headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(r.Status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

bool TCaseless::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

const std::string& THttpRequest::Header(const std::string& name) const {
  static const std::string none;
  auto it = Headers.find(name);
  return it == Headers.end() ? none : it->second;
}

std::string THttpRequest::Cookie(const std::string& name) const {
  const std::string& text = Header("Cookie");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(at, end - at);
    const size_t first = pair.find_first_not_of(' ');
    if (first != std::string::npos) pair.erase(0, first);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) return pair.substr(eq + 1);
    at = end + 1;
  }
  return "";
}

struct THttpServer::TImpl {
  THandler Handler;
  THttpLimits Limits;
  int ListenFd = -1;
  MHD_Daemon* Daemon = nullptr;
  std::mutex LogMutex;
  std::string LastLog;

  std::mutex ConnectionsMutex;
  std::unordered_map<TConnection*, std::unique_ptr<TConnection>> Connections;

  std::mutex Mutex;                 // the jobs, the workers' and the server's state
  std::condition_variable Wake;     // the workers: a job or the stop
  std::condition_variable Stopped;  // the server's and the sweeper's thread
  std::deque<TExchange*> Jobs;
  bool Stopping = false;
  bool Started = false;
  std::vector<std::thread> Workers;
  std::thread Sweeper;

  static TImpl& Of(void* cls) { return *static_cast<TImpl*>(cls); }

  static void Log(void* cls, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(Of(cls).LogMutex);
    Of(cls).LastLog = text;
    while (!Of(cls).LastLog.empty() && Of(cls).LastLog.back() == '\n') Of(cls).LastLog.pop_back();
  }

  static void OnConnection(void* cls, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code) {
    TImpl& impl = Of(cls);
    std::lock_guard<std::mutex> lock(impl.ConnectionsMutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto connection = std::make_unique<TConnection>();
      if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
        connection->Fd = info->connect_fd;
      *context = connection.get();
      impl.Connections.emplace(connection.get(), std::move(connection));
    } else if (*context) {
      // Called before the socket is closed, so that the sweeper never cuts a reused descriptor.
      impl.Connections.erase(static_cast<TConnection*>(*context));
      *context = nullptr;
    }
  }

  void SetWaiting(MHD_Connection* c, bool waiting) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return;
    std::lock_guard<std::mutex> lock(ConnectionsMutex);
    auto* connection = static_cast<TConnection*>(info->socket_context);
    connection->Waiting = waiting;
    connection->Since = TClock::now();
  }

  static void OnCompleted(void* cls, MHD_Connection* c, void** exchange, MHD_RequestTerminationCode) {
    delete static_cast<TExchange*>(*exchange);
    *exchange = nullptr;
    Of(cls).SetWaiting(c, true);
  }

  static MHD_Result OnAccess(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                             const char* upload, size_t* uploadSize, void** context) {
    TImpl& impl = Of(cls);
    auto* x = static_cast<TExchange*>(*context);
    if (!x) {
      impl.SetWaiting(c, false);
      x = new TExchange;
      *context = x;
      x->Connection = c;
      x->Request.Method = method ? method : "";
      x->Request.Path = url ? url : "";
      x->Request.ClientAddress = PeerAddress(c);
      MHD_get_connection_values(c, MHD_HEADER_KIND, AddHeader, &x->Request.Headers);
      const uint64_t announced = AnnouncedLength(x->Request.Header("Content-Length"));
      x->TooLarge = announced > impl.Limits.MaxBodyBytes;
      if (announced > impl.Limits.MaxBodyBytes * kUnreadBodyFactor) return impl.Refuse(c, *x, 413);
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      if (!x->TooLarge && x->Request.Body.size() + *uploadSize > impl.Limits.MaxBodyBytes) {
        x->TooLarge = true;
        x->Request.Body.clear();
      }
      if (!x->TooLarge) x->Request.Body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (x->Answered) return Queue(c, x->Response);
    if (x->TooLarge) return impl.Refuse(c, *x, 413);
    if (x->Dispatched) return MHD_YES;
    std::lock_guard<std::mutex> lock(impl.Mutex);
    if (impl.Stopping) return impl.Refuse(c, *x, 503);
    x->Dispatched = true;
    MHD_suspend_connection(c);
    impl.Jobs.push_back(x);
    impl.Wake.notify_one();
    return MHD_YES;
  }

  // An answer the handler gives without running: it is asked with an empty
  // request of this status.
  MHD_Result Refuse(MHD_Connection* c, TExchange& x, int status) {
    x.Response = {};
    x.Response.Status = status;
    THttpRequest refused;
    refused.Method = "ERROR";
    Handler(refused, x.Response);
    return Queue(c, x.Response);
  }

  void Work() {
    for (;;) {
      TExchange* x = nullptr;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        Wake.wait(lock, [&] { return Stopping || !Jobs.empty(); });
        if (Jobs.empty()) return;
        x = Jobs.front();
        Jobs.pop_front();
      }
      try {
        if (Stopping) throw std::runtime_error("stopping");
        Handler(x->Request, x->Response);
      } catch (...) {
        x->Response = {};
        x->Response.Status = Stopping ? 503 : 500;
        THttpRequest refused;
        refused.Method = "ERROR";
        try {
          Handler(refused, x->Response);
        } catch (...) {}
      }
      x->Answered = true;
      MHD_resume_connection(x->Connection);
    }
  }

  // Cuts the connections that have not sent their next request's headers in time.
  void Sweep() {
    std::unique_lock<std::mutex> lock(Mutex);
    while (!Stopped.wait_for(lock, kSweepPeriod, [&] { return Stopping; })) {
      lock.unlock();
      {
        const auto deadline = TClock::now() - std::chrono::seconds(Limits.HeaderSeconds);
        std::lock_guard<std::mutex> connections(ConnectionsMutex);
        for (auto& [key, c] : Connections) {
          if (c->Waiting && !c->Cut && c->Fd >= 0 && c->Since < deadline) {
            shutdown(c->Fd, SHUT_RDWR);
            c->Cut = true;
          }
        }
      }
      lock.lock();
    }
  }
};

THttpServer::THttpServer(THandler handler, THttpLimits limits, THttpTls tls)
    : impl_(std::make_unique<TImpl>()), tls_(std::move(tls)) {
  impl_->Handler = std::move(handler);
  impl_->Limits = limits;
}

THttpServer::~THttpServer() {
  Stop();
  if (impl_->ListenFd >= 0 && !impl_->Daemon) close(impl_->ListenFd);
}

bool THttpServer::Bind(const std::string& host, int port, std::string& error) {
  const std::string where =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    error = "cannot listen on " + where + " (" + gai_strerror(rc) + ")";
    return false;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  // SO_REUSEADDR lets a restart take the address at once; without
  // SO_REUSEPORT a second program on it fails.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 128) != 0) {
    const int code = errno;
    if (fd >= 0) close(fd);
    error = "cannot listen on " + where + " (" + (code == EADDRINUSE ? "address in use" : std::strerror(code)) + ")";
    return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  impl_->ListenFd = fd;
  return true;
}

bool THttpServer::Serve(std::string& error) {
  TImpl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.Mutex);
    if (impl.Stopping) return true;
  }
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  MHD_OptionItem tlsOptions[] = {
      {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}};
  if (Tls()) {
    flags |= MHD_USE_TLS;
    tlsOptions[0] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls_.Key.c_str())};
    tlsOptions[1] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls_.Certificate.c_str())};
  }
  impl.Daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &TImpl::OnAccess, &impl, MHD_OPTION_LISTEN_SOCKET, impl.ListenFd,
      MHD_OPTION_CONNECTION_TIMEOUT, impl.Limits.InactivitySeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      impl.Limits.ConnectionsPerAddress, MHD_OPTION_CONNECTION_LIMIT, impl.Limits.Connections,
      MHD_OPTION_NOTIFY_COMPLETED, &TImpl::OnCompleted, &impl, MHD_OPTION_NOTIFY_CONNECTION, &TImpl::OnConnection,
      &impl, MHD_OPTION_EXTERNAL_LOGGER, &TImpl::Log, &impl, MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
  if (!impl.Daemon) {
    std::lock_guard<std::mutex> lock(impl.LogMutex);
    error = "cannot start the HTTP server" + (impl.LastLog.empty() ? "" : ": " + impl.LastLog);
    return false;
  }
  std::unique_lock<std::mutex> lock(impl.Mutex);
  for (unsigned i = 0; i < std::max(1u, impl.Limits.Workers); ++i) impl.Workers.emplace_back([&impl] { impl.Work(); });
  impl.Sweeper = std::thread([&impl] { impl.Sweep(); });
  impl.Started = true;
  impl.Stopped.wait(lock, [&] { return impl.Stopping; });
  lock.unlock();
  // The running handlers finish and resume their connections before the daemon goes.
  for (std::thread& t : impl.Workers) t.join();
  impl.Sweeper.join();
  MHD_stop_daemon(impl.Daemon);  // closes the listening socket too
  impl.ListenFd = -1;
  lock.lock();
  impl.Daemon = nullptr;
  impl.Started = false;
  return true;
}

void THttpServer::Stop() {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  impl_->Stopping = true;
  impl_->Wake.notify_all();
  impl_->Stopped.notify_all();
}

bool THttpServer::Running() const {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  return impl_->Started && !impl_->Stopping;
}

}  // namespace nuv2xls
