// The viewer's HTTP side: the page, its files and the JSON API over the
// sessions of the open pages, with the checks every request passes (host,
// origin, login, page token, size and form of the body). One handler per
// route; the HTTP server runs them on its workers.
#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "viewer/HttpServer.h"
#include "viewer/RangeTemplates.h"
#include "viewer/ViewerLogins.h"
#include "viewer/ViewerSession.h"
#include "viewer/ViewerSessions.h"

namespace nuv2xls {

class TOperatorAccounts;

// Requests larger than this are refused with 413.
constexpr size_t kMaxRequestBytes = 1 << 20;

struct TViewerServerSettings {
  std::string ProgramFolder;
  bool Loopback = true;    // listening on a loopback address only
  std::string ListenHost;  // as given: a loopback page may be named by it
  int Port = 8642;
  TShiftRule Shifts;
  std::string ServerName;
  // Operators log in with these accounts; none: the name is typed on the page.
  TOperatorAccounts* Accounts = nullptr;
  int LoginIdleMinutes = 30;
  THttpLimits Limits;
  THttpTls Tls;
  // Where refused logins are told (the program's journal); tests set their own.
  std::function<void(const std::string&)> Journal;
  // The local time now; tests set their own.
  std::function<TDateTime()> Now;
  TViewerSessionsSettings Sessions;
};

// One API call: the page's session, its JSON body, the answer for headers
// and bodies other than JSON, and the operator logged in on the page ("":
// the page names its operator itself).
struct TApiCall {
  TViewerSession& Session;
  const nlohmann::json& Body;
  THttpResponse& Response;
  const std::string& Operator;
};

class TViewerServer {
 public:
  TViewerServer(TViewerStore& store, TViewerServerSettings settings);
  ~TViewerServer();

  // Binds; false with the reason when the address cannot be taken.
  bool Bind(const std::string& host, int port, std::string& error);
  // The port bound (useful with port 0).
  int BoundPort() const { return port_; }
  // Serves until Stop; false with the reason when the server cannot start.
  bool Serve(std::string& error);
  void Stop();
  bool Running() const;

  // The whole answer to one request.
  void Handle(const THttpRequest& req, THttpResponse& res);

 private:
  using TApiHandler = nlohmann::json (TViewerServer::*)(TApiCall&);
  struct TApiRoute {
    const char* Path;
    TApiHandler Handler;
  };
  static const TApiRoute kApiRoutes[];

  void Route(const THttpRequest& req, THttpResponse& res);
  void Asset(const THttpRequest& req, THttpResponse& res);
  void Api(const TApiRoute& route, const THttpRequest& req, THttpResponse& res);
  void OpenSession(const THttpRequest& req, THttpResponse& res);
  void Login(const THttpRequest& req, THttpResponse& res);
  void Logout(const THttpRequest& req, THttpResponse& res);

  nlohmann::json Range(TApiCall& call);
  nlohmann::json Query(TApiCall& call);
  nlohmann::json View(TApiCall& call);
  nlohmann::json Rows(TApiCall& call);
  nlohmann::json Poll(TApiCall& call);
  nlohmann::json Acknowledge(TApiCall& call);
  nlohmann::json ListFilters(TApiCall& call);
  nlohmann::json LoadFilter(TApiCall& call);
  nlohmann::json SaveFilter(TApiCall& call);
  nlohmann::json Export(TApiCall& call);

  // The Host header names this program.
  bool HostAllowed(const THttpRequest& req) const;
  // A state-changing request: from the page's own origin, with a JSON body.
  void CheckPost(const THttpRequest& req) const;
  // The operator logged in with the request's cookie; throws 401 when login is
  // asked for and there is none ("" without accounts).
  std::string LoggedIn(const THttpRequest& req, bool activity);
  // The key of a page's session: its token for the operator logged in when it opened.
  static std::string PageKey(const std::string& op, const std::string& token);
  std::string CookieAttributes() const;

  TViewerStore& store_;
  TViewerServerSettings settings_;
  std::unique_ptr<THttpServer> http_;
  TViewerLogins logins_;
  std::unique_ptr<TViewerSessions> sessions_;
  int port_ = 0;
};

}  // namespace nuv2xls
