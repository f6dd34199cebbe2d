// The viewer's HTTP side: the page, its files and the JSON API over the
// sessions of the open pages, with the checks every request passes (host,
// origin, page token, access token, size and form of the body).
#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/RangeTemplates.h"
#include "viewer/ViewerSession.h"
#include "viewer/ViewerSessions.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace nuv2xls {

// Requests larger than this are refused with 413.
constexpr size_t kMaxRequestBytes = 1 << 20;

struct TViewerServerSettings {
  std::string ProgramFolder;
  std::string AccessToken;  // empty: none asked for
  bool Loopback = true;     // listening on a loopback address only
  int Port = 8642;
  TShiftRule Shifts;
  std::string ServerName;
  // The local time now; tests set their own.
  std::function<TDateTime()> Now;
  TViewerSessionsSettings Sessions;
};

class TViewerServer {
 public:
  TViewerServer(TViewerStore& store, TViewerServerSettings settings);
  ~TViewerServer();

  // Binds; false with the reason when the address cannot be taken.
  bool Bind(const std::string& host, int port, std::string& error);
  // The port bound (useful with port 0).
  int BoundPort() const { return port_; }
  // Serves until Stop; returns false on a failure of the listening socket.
  bool Serve();
  void Stop();
  bool Running() const;

 private:
  void Routes();

  TViewerStore& store_;
  TViewerServerSettings settings_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;

  std::unique_ptr<TViewerSessions> sessions_;
  friend struct TViewerRequest;
};

}  // namespace nuv2xls
