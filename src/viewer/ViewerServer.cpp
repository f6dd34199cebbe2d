/*
 * Turns HTTP requests into calls on per-page viewer sessions and answers with JSON, page assets or
 * export files. Handle screens a request and hands it to Route, which picks an asset, a session or
 * login call, or a row of the route table run through Api. Api checks the request and the login,
 * then leases the session of the page token, so a page has to open its session before it uses the
 * table's calls. Handlers report failures by throwing, and Answering turns the exceptions into
 * statuses. Logins and sessions are shared between requests; a handler works on its session while
 * Api holds the lease.
 */
#include "viewer/ViewerServer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "eventlog/EventPatterns.h"
#include "eventlog/EventTime.h"
#include "platform/Encoding.h"
#include "platform/FormatSettings.h"
#include "telemetry/TelemetryError.h"
#include "viewer/FilterJson.h"
#include "viewer/OperatorAccounts.h"
#include "viewer/ViewerAssets.h"
#include "viewer/ViewerFilters.h"
#include "viewer/XlsExport.h"

namespace nuv2xls {

namespace {

using nlohmann::json;

// Texts the page shows and tests look for.
constexpr const char* kGeneralAcknowledgeRefused = "Запрещено общее квитирование при активном фильтре просмотра";
constexpr const char* kLoginNeeded = "Войдите под своим именем оператора";
constexpr const char* kLoginCookie = "nuv2xls_login";
constexpr size_t kMaxRowsPerRequest = 2000;
constexpr size_t kMaxAcknowledgedIds = 100000;
// Tested before the accounts are asked, so a longer password never reaches Check.
constexpr size_t kMaxPasswordBytes = 1024;

// A failure whose HTTP status is chosen where it is thrown; Answering sends both to the page.
class EHttpError : public std::runtime_error {
 public:
  EHttpError(int status, const std::string& message) : std::runtime_error(message), Status(status) {}
  int Status;
};

// Bytes that are not valid UTF-8 are replaced in the output; with the library's default handler
// dump would throw on them and the whole reply would fail.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void SendJson(THttpResponse& res, int status, const json& body) {
  res.Set(status, Dump(body), "application/json; charset=utf-8");
}

// "dd.mm.yyyy hh:nn:ss", one- or two-digit fields, nothing around it.
std::optional<TDateTime> ParseRangeText(const std::string& text) {
  int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0, used = 0;
  // %n stores how many characters were scanned and is not counted among the six fields. For
  // "01.02.2024 10:00:00x" used is 19 and the size 20, so the trailing text is refused.
  if (text.size() > 40 || std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d:%2d%n", &d, &m, &y, &h, &n, &s, &used) != 6 ||
      static_cast<size_t>(used) != text.size())
    return std::nullopt;
  // Two digits still let 99 through as a month or an hour, so the fields are checked before they
  // are encoded.
  if (y < 1970 || y > 2999 || !IsValidDate(y, m, d) || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
    return std::nullopt;
  return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

std::string RangeText(TDateTime t) { return TFormatSettings::Russian().TimeText(t); }

// Returns a reference into the body or to the fallback itself, so both must outlive the result.
// Callers therefore pass a static string; a temporary would leave the reference dangling.
const std::string& StringField(const json& body, const char* name, const std::string& fallback) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_string()) throw ERequestError(std::string("Поле ") + name + ": ожидается строка");
  return it->get_ref<const std::string&>();
}

// Only an absent field gives the fallback; a null or a 1 is refused.
bool BoolField(const json& body, const char* name, bool fallback) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_boolean()) throw ERequestError(std::string("Поле ") + name + ": ожидается true или false");
  return it->get<bool>();
}

// Both bounds are inclusive. A value outside them is refused, not clamped, and so is a number with
// a fraction part such as 5.0.
int64_t IntField(const json& body, const char* name, int64_t fallback, int64_t low, int64_t high) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high)
    throw ERequestError(std::string("Поле ") + name + ": ожидается целое от " + std::to_string(low) + " до " +
                        std::to_string(high));
  return it->get<int64_t>();
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // Blanks alone give an empty string. For "  Ann " first is 2 and the last letter is at 4, so 4 -
  // 2 + 1 = 3 characters are kept.
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string CheckedOperator(const json& body) {
  static const std::string none;
  const std::string name = Trimmed(StringField(body, "operator", none));
  if (name.empty()) throw ERequestError("Укажите имя оператора");
  if (const std::string error = OperatorNameError(name); !error.empty()) throw ERequestError(error);
  return name;
}

// A name as the journal may show it: control characters replaced.
std::string JournalText(const std::string& text) {
  // Refused names come here as the client typed them. Replacing line breaks keeps such a name from
  // starting a journal line of its own, and the cut bounds its length.
  std::string out = IsValidUtf8(text) ? text.substr(0, 64) : "?";
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// Both parts come from one reading of the clock, so they belong together: 1700000000123 ms gives
// 1700000000 s and 123 ms.
void UnixNow(int64_t& seconds, int& msec) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  seconds = ms / 1000;
  msec = static_cast<int>(ms % 1000);
}

// The common part of the replies to Query, View, Rows, Poll and Acknowledge. Handlers build it
// after their changes, so the counts already include them, and some then add keys of their own.
json Status(TViewerSession& s) {
  json out = {{"version", s.Version()},
              {"loaded", s.LoadedCount()},
              {"shown", s.ShownCount()},
              {"unacknowledged", s.UnacknowledgedCount()},
              {"growing", s.Growing()},
              {"selection", s.SelectionText()},
              {"viewFilterOn", s.View().ViewFilterOn}};
  return out;
}

void ApplySort(TViewerSession& s, const json& body) {
  auto it = body.find("sort");
  if (it == body.end()) return;
  if (!it->is_object()) throw ERequestError("Поле sort: ожидается объект");
  // An object without a column sorts by -1, the lowest value accepted; leaving out "sort"
  // altogether keeps the present order.
  s.SortBy(static_cast<int>(IntField(*it, "column", -1, -1, kColumnCount - 1)), BoolField(*it, "descending", false));
}

// Sets the view filter's form and switch; true when the page sent either.
bool ApplyViewFilter(TViewerSession& s, const json& body) {
  // View filters the rows again only when this returns true. Query ignores the result, as it runs
  // a new query anyway.
  bool changed = false;
  if (auto it = body.find("viewFilter"); it != body.end()) {
    FilterControlsFromJson(s.View().ViewFilter, *it);
    changed = true;
  }
  if (body.contains("viewFilterOn")) {
    s.View().ViewFilterOn = BoolField(body, "viewFilterOn", false);
    changed = true;
  }
  return changed;
}

const char* StatusMessage(int status) {
  switch (status) {
    case 400: return "Неверный запрос";
    case 404: return "Не найдено";
    case 405: return "Метод не разрешен";
    case 413: return "Запрос слишком велик (более 1 МБ)";
    case 414: return "Слишком длинный адрес запроса";
    case 431: return "Слишком длинные заголовки запроса";
    case 503: return "Сервер останавливается";
    default: return "Ошибка запроса";
  }
}

void SecurityHeaders(THttpResponse& res) {
  res.Header("X-Content-Type-Options", "nosniff");
  res.Header("X-Frame-Options", "DENY");
  res.Header("Referrer-Policy", "no-referrer");
  res.Header("Cache-Control", "no-store");
  // What the later directives don't open stays closed by default-src 'none'. Inline scripts and
  // styles therefore don't run in the page, and form-action 'none' means a form has to be sent by
  // script.
  res.Header("Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
             "frame-ancestors 'none'; form-action 'none'; base-uri 'none'");
}

json Body(const THttpRequest& req) {
  // With exceptions off, a syntax error gives a discarded value. Requiring an object lets handlers
  // look fields up by name; a call without parameters must still send {}.
  json body = json::parse(req.Body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw EHttpError(400, "Неверный JSON в теле запроса");
  return body;
}

// Runs a handler and answers its failures, each with its status and message.
template <typename F>
void Answering(THttpResponse& res, F handler) {
  // Clauses are tried in order, so std::exception has to stay last: placed earlier, it would turn
  // the specific failures below it into a 500.
  try {
    handler();
  } catch (const EHttpError& e) {
    SendJson(res, e.Status, {{"error", e.what()}});
  } catch (const EPageGone& e) {
    // The page opens a new session and runs its query again.
    SendJson(res, e.Closed ? 410 : 403, {{"error", e.what()}, {"page", e.Closed ? "closed" : "unknown"}});
  } catch (const EPassRefused& e) {
    SendJson(res, e.Status, {{"error", e.what()}});
  } catch (const ERequestError& e) {
    SendJson(res, 400, {{"error", e.what()}});
  } catch (const ERegExpr& e) {
    SendJson(res, 400, {{"error", std::string("Ошибка в выражении фильтра: ") + e.what()}});
  } catch (const EConvertError& e) {
    SendJson(res, 422, {{"error", std::string("Неверная дата события в журнале: ") + e.what()}});
  } catch (const ETelemetryError& e) {
    SendJson(res, 503, {{"error", std::string("Хранилище телеметрии недоступно: ") + e.what()}});
  } catch (const EEventLogWrite& e) {
    SendJson(res, 503, {{"error", std::string("Квитирование не записано: ") + e.what()}});
  } catch (const std::exception& e) {
    SendJson(res, 500, {{"error", std::string("Ошибка сервера: ") + e.what()}});
  }
}

}  // namespace

// Route compares paths with this table, so a new call needs a row here and a handler that takes a
// TApiCall. Opening a session, login and logout are kept out because they must work before a page
// has a session.
const TViewerServer::TApiRoute TViewerServer::kApiRoutes[] = {
    {"/api/range", &TViewerServer::Range},
    {"/api/query", &TViewerServer::Query},
    {"/api/view", &TViewerServer::View},
    {"/api/rows", &TViewerServer::Rows},
    {"/api/poll", &TViewerServer::Poll},
    {"/api/ack", &TViewerServer::Acknowledge},
    {"/api/filters/list", &TViewerServer::ListFilters},
    {"/api/filters/load", &TViewerServer::LoadFilter},
    {"/api/filters/save", &TViewerServer::SaveFilter},
    {"/api/export", &TViewerServer::Export},
};

// The parameter is moved into settings_, and the later initialisers read the member. It must
// therefore stay declared before logins_ and sessions_, since members are initialised in
// declaration order.
TViewerServer::TViewerServer(TViewerStore& store, TViewerServerSettings settings)
    : store_(store),
      settings_(std::move(settings)),
      logins_(std::chrono::minutes(settings_.LoginIdleMinutes)),
      sessions_(std::make_unique<TViewerSessions>(store, settings_.Sessions)) {
  // Now and Journal get defaults here so that handlers can call them without a test; calling an
  // empty std::function would throw.
  if (!settings_.Now)
    settings_.Now = [] {
      int64_t seconds = 0;
      int msec = 0;
      UnixNow(seconds, msec);
      return UnixToLocalDateTime(seconds, msec);
    };
  if (!settings_.Journal) settings_.Journal = [](const std::string&) {};
  // Replaces whatever body limit the caller set, and has to come before the limits are passed to
  // the HTTP server.
  settings_.Limits.MaxBodyBytes = kMaxRequestBytes;
  http_ = std::make_unique<THttpServer>([this](const THttpRequest& req, THttpResponse& res) { Handle(req, res); },
                                        settings_.Limits, settings_.Tls);
}

TViewerServer::~TViewerServer() = default;

bool TViewerServer::Bind(const std::string& host, int port, std::string& error) {
  if (!http_->Bind(host, port, error)) return false;
  // Port 0 asks for any free port, so the real one is read back; HostAllowed compares the Host
  // header with it.
  port_ = http_->BoundPort();
  return true;
}

bool TViewerServer::Serve(std::string& error) { return http_->Serve(error); }

// A running query ends after its current event; other requests are finished first.
void TViewerServer::Stop() {
  sessions_->Stop();
  http_->Stop();
}
bool TViewerServer::Running() const { return http_->Running(); }

void TViewerServer::Handle(const THttpRequest& req, THttpResponse& res) {
  // For this method name the status is already set in the response; only the JSON text is added.
  if (req.Method == "ERROR")
    SendJson(res, res.Status, {{"error", StatusMessage(res.Status)}});
  else if (!HostAllowed(req))
    SendJson(res, 403, {{"error", "Недопустимый адрес в заголовке Host"}});
  else
    Route(req, res);
  // Added last and on every branch, so error replies carry these headers too.
  SecurityHeaders(res);
}

void TViewerServer::Route(const THttpRequest& req, THttpResponse& res) {
  const bool get = req.Method == "GET" || req.Method == "HEAD";
  // "/" stands for /index.html. A path found here or among the session calls but used with a wrong
  // method falls through to the 405 at the end; a path unknown everywhere gets its 404 earlier.
  if (FindAsset(req.Path == "/" ? "/index.html" : req.Path)) {
    if (get) return Asset(req, res);
  } else if (req.Path == "/api/session" || req.Path == "/api/login" || req.Path == "/api/logout") {
    if (req.Method == "POST") {
      if (req.Path == "/api/session") return OpenSession(req, res);
      if (req.Path == "/api/login") return Login(req, res);
      return Logout(req, res);
    }
  } else {
    const TApiRoute* route = nullptr;
    for (const TApiRoute& r : kApiRoutes)
      if (req.Path == r.Path) route = &r;
    if (!route) return SendJson(res, 404, {{"error", StatusMessage(404)}});
    if (req.Method == "POST") return Api(*route, req, res);
  }
  // A 405 reply must name the methods that the path does take.
  res.Header("Allow", FindAsset(req.Path == "/" ? "/index.html" : req.Path) ? "GET, HEAD" : "POST");
  SendJson(res, 405, {{"error", StatusMessage(405)}});
}

void TViewerServer::Asset(const THttpRequest& req, THttpResponse& res) {
  // Only the main page asks for a login. The login form and the files it loads stay reachable, as
  // otherwise the redirect would lead back to itself. Find gets false, so loading the page doesn't
  // restart the idle time.
  const bool page = req.Path == "/" || req.Path == "/index.html";
  // Without a login the page would only be told to go to the login form.
  if (page && settings_.Accounts && !logins_.Find(req.Cookie(kLoginCookie), false)) {
    res.Header("Location", "/login.html");
    return SendJson(res, 303, {{"error", kLoginNeeded}});
  }
  // Not tested for null: Route calls this method only after finding the same asset.
  const TAsset* a = FindAsset(page ? "/index.html" : req.Path);
  res.Set(200, std::string(a->Body), std::string(a->ContentType));
}

bool TViewerServer::HostAllowed(const THttpRequest& req) const {
  if (settings_.Accounts || !settings_.Loopback) return true;
  // Built by appending: GCC 12 at -O3 takes "literal" + string for an overlapping copy.
  const std::string& host = req.Header("Host");
  std::string listen = settings_.ListenHost;
  // An IPv6 address stands in brackets in a Host header: ::1 with port 8642 is compared as
  // [::1]:8642.
  if (listen.find(':') != std::string::npos) {
    listen.insert(0, 1, '[');
    listen += ']';
  }
  for (std::string name : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"), listen}) {
    name += ':';
    name += std::to_string(port_);
    if (host == name) return true;
  }
  return false;
}

void TViewerServer::CheckPost(const THttpRequest& req) const {
  const std::string& origin = req.Header("Origin");
  const std::string& site = req.Header("Sec-Fetch-Site");
  const std::string scheme = http_->Tls() ? "https://" : "http://";
  // Browsers send these headers and other clients may not, so a missing one passes. If present,
  // Origin must equal this server's scheme and host, and Sec-Fetch-Site must be same-origin or
  // none, which marks a request the user started directly.
  if ((req.Has("Origin") && origin != scheme + req.Header("Host")) ||
      (!site.empty() && site != "same-origin" && site != "none"))
    throw EHttpError(403, "Запрос с другого сайта отклонен");
  // A page of another site can't send this type without the browser first asking permission by a
  // preflight request. Only the beginning is compared, so "application/json; charset=utf-8"
  // passes.
  if (req.Header("Content-Type").rfind("application/json", 0) != 0)
    throw EHttpError(415, "Ожидается тело запроса application/json");
}

std::string TViewerServer::LoggedIn(const THttpRequest& req, bool activity) {
  // An empty name means that operators have no accounts here; Acknowledge then takes the name from
  // the request.
  if (!settings_.Accounts) return "";
  std::optional<std::string> name = logins_.Find(req.Cookie(kLoginCookie), activity);
  if (!name) throw EHttpError(401, kLoginNeeded);
  return *name;
}

std::string TViewerServer::CookieAttributes() const {
  // Login and Logout must use the same Path, or the browser would keep the old cookie beside the
  // new one. Secure is added only under TLS, as browsers refuse such a cookie over plain HTTP.
  return std::string("; Path=/; HttpOnly; SameSite=Strict") + (http_->Tls() ? "; Secure" : "");
}

std::string TViewerServer::PageKey(const std::string& op, const std::string& token) {
  // Names hold no control characters, so no two operators share a key.
  return token.empty() ? "" : op + '\n' + token;
}

// Every API call: the checks, then the handler under its page's lock.
void TViewerServer::Api(const TApiRoute& route, const THttpRequest& req, THttpResponse& res) {
  Answering(res, [&] {
    CheckPost(req);
    const json body = Body(req);
    // Poll is the one call that doesn't count as activity; otherwise a page left open would keep
    // its login alive by polling alone.
    const std::string op = LoggedIn(req, route.Handler != &TViewerServer::Poll);
    // The lease must live until the reply is built, because the call refers to its session.
    const TViewerSessions::TLease lease = sessions_->Use(PageKey(op, req.Header("X-Page-Token")));
    TApiCall call{lease.Session(), body, res, op};
    json out = (this->*route.Handler)(call);
    // A null result means that the handler has filled the response itself, as Export does.
    if (!out.is_null()) SendJson(res, 200, out);
  });
}

void TViewerServer::OpenSession(const THttpRequest& req, THttpResponse& res) {
  Answering(res, [&] {
    CheckPost(req);
    // The result is not used, but the body must still be a JSON object.
    Body(req);
    const std::string op = LoggedIn(req, true);
    const std::string token = RandomToken();
    // Stored under the same key that Api later builds from the login and the X-Page-Token header.
    const TViewerSessions::TLease lease = sessions_->Open(PageKey(op, token));
    TViewerSession& s = lease.Session();
    json columns = json::array();
    // The position in this list is the column number that "sort" takes and the order of "cells" in
    // Rows.
    for (int c = 0; c < kColumnCount; ++c) columns.push_back(ColumnCaption(c));
    json templates = json::array();
    for (const TRangeTemplate& t : RangeTemplates()) templates.push_back({{"id", t.Id}, {"caption", t.Caption}});
    SendJson(res, 200,
             {{"token", token},
              {"server", settings_.ServerName},
              {"operator", op},
              {"login", settings_.Accounts != nullptr},
              {"columns", columns},
              {"templates", templates},
              {"form", FilterFormDescription(s.View().SelectionFilter)},
              {"filter", FilterControlsToJson(s.View().SelectionFilter)},
              {"viewFilter", FilterControlsToJson(s.View().ViewFilter)},
              {"shift",
               {{"period", settings_.Shifts.Period},
                {"shift", settings_.Shifts.Shift},
                {"template", settings_.Shifts.Source}}},
              {"timeZone", TimeZoneText()},
              {"generalAcknowledgeRefused", kGeneralAcknowledgeRefused}});
  });
}

// A refused login makes the next attempt from the address wait 1, 2, 4 ... 60 s.
void TViewerServer::Login(const THttpRequest& req, THttpResponse& res) {
  Answering(res, [&] {
    CheckPost(req);
    const json body = Body(req);
    if (!settings_.Accounts) throw EHttpError(404, "Вход по имени не включен: имя оператора вводится на странице");
    // Comes before the password test, so an attempt made too early learns nothing about the
    // password. It isn't counted either and doesn't lengthen the wait.
    if (const auto wait = logins_.Wait(req.ClientAddress); wait.count() > 0) {
      res.Header("Retry-After", std::to_string(wait.count()));
      throw EHttpError(429,
                       "Слишком много неудачных попыток входа: повторите через " + std::to_string(wait.count()) + " с");
    }
    static const std::string none;
    const std::string name = Trimmed(StringField(body, "name", none));
    const std::string& password = StringField(body, "password", none);
    // A malformed name, an overlong password and a wrong one give the same answer and all count as
    // refusals. The tests run left to right, so Check sees only input that passed the first two.
    if (!OperatorNameError(name).empty() || password.size() > kMaxPasswordBytes ||
        !settings_.Accounts->Check(name, password)) {
      const int count = logins_.Refused(req.ClientAddress);
      settings_.Journal("nuv2xls-events: login refused for \"" + JournalText(name) + "\" from " + req.ClientAddress +
                        " (" + std::to_string(count) + " in a row)");
      throw EHttpError(401, "Неверное имя оператора или пароль");
    }
    // Success clears the address's count, so a later mistake waits 1 s again.
    logins_.Accepted(req.ClientAddress);
    res.Header("Set-Cookie", std::string(kLoginCookie) + "=" + logins_.Open(name) + CookieAttributes());
    settings_.Journal("nuv2xls-events: operator \"" + name + "\" logged in from " + req.ClientAddress);
    SendJson(res, 200, {{"operator", name}});
  });
}

void TViewerServer::Logout(const THttpRequest& req, THttpResponse& res) {
  Answering(res, [&] {
    CheckPost(req);
    // No login is required: an expired or unknown cookie removes nothing here, and the browser is
    // still told to drop its copy by Max-Age=0.
    logins_.Close(req.Cookie(kLoginCookie));
    res.Header("Set-Cookie", std::string(kLoginCookie) + "=" + CookieAttributes() + "; Max-Age=0");
    SendJson(res, 200, json::object());
  });
}

json TViewerServer::Range(TApiCall& call) {
  static const std::string none;
  auto range = TemplateRange(StringField(call.Body, "template", none), settings_.Now(), settings_.Shifts);
  if (!range) throw ERequestError("Неизвестный шаблон выборки");
  // An open-ended range gives an empty end, which Query reads back as no end.
  return {{"start", RangeText(range->Start)}, {"end", range->End ? RangeText(*range->End) : ""}};
}

json TViewerServer::Query(TApiCall& call) {
  static const std::string none;
  const json& body = call.Body;
  TViewerSession& s = call.Session;
  const std::string& startText = StringField(body, "start", none);
  const std::string& endText = StringField(body, "end", none);
  // The range and the record limit are checked before the view is touched, so an error in them
  // leaves the page's filters and order as they were.
  auto start = ParseRangeText(startText);
  if (!start) throw ERequestError("Неверное начало выборки «" + startText + "»: ожидается дд.мм.гггг чч:мм:сс");
  std::optional<TDateTime> end;
  if (!endText.empty()) {
    end = ParseRangeText(endText);
    if (!end) throw ERequestError("Неверный конец выборки «" + endText + "»: ожидается дд.мм.гггг чч:мм:сс");
    if (*end < *start) throw ERequestError("Начало выборки позже ее конца");
  } else if (*start > settings_.Now()) {
    throw ERequestError("Начало выборки позже текущего момента");
  }
  const int64_t limit = IntField(body, "recordLimit", 0, 0, 5000);
  // The bounds above let 2000 through; only these three values are accepted.
  if (limit != 0 && limit != 1000 && limit != 5000)
    throw ERequestError("Поле recordLimit: 0 (без ограничения), 1000 или 5000");
  TEventLogView& view = s.View();
  // A missing filter keeps the one of the last query, whereas a missing recordLimit or newestFirst
  // falls back to 0 and false.
  if (auto it = body.find("filter"); it != body.end()) FilterControlsFromJson(view.SelectionFilter, *it);
  ApplyViewFilter(s, body);
  view.RecordLimit = static_cast<int>(limit);
  view.NewestFirst = BoolField(body, "newestFirst", false);
  ApplySort(s, body);
  s.Query(*start, end, settings_.Now());
  return Status(s);
}

json TViewerServer::View(TApiCall& call) {
  const bool filterChanged = ApplyViewFilter(call.Session, call.Body);
  ApplySort(call.Session, call.Body);
  // Runs after the sort is set and only for a changed filter; a new sort alone doesn't need it.
  if (filterChanged) call.Session.ApplyView();
  if (call.Body.contains("search")) {
    static const std::string none;
    // Searches last, over the view as just changed. Text beyond 200 bytes is cut, not refused;
    // without the field no search is made.
    call.Session.Search(StringField(call.Body, "search", none).substr(0, 200));
  }
  return Status(call.Session);
}

json TViewerServer::Rows(TApiCall& call) {
  const size_t offset = static_cast<size_t>(IntField(call.Body, "offset", 0, 0, INT32_MAX));
  const size_t count = static_cast<size_t>(IntField(call.Body, "count", 100, 1, kMaxRowsPerRequest));
  json rows = json::array();
  const auto& shown = call.Session.Shown();
  // With 250 rows shown, offset 200 and count 100 give rows 200 to 249. An offset past the end
  // gives an empty list, not an error.
  for (size_t i = offset; i < shown.size() && i < offset + count; ++i) {
    const TEventLogRecord& r = *shown[i];
    json cells = json::array();
    for (int c = 0; c < kColumnCount; ++c) cells.push_back(CellText(r, c));
    rows.push_back({{"id", r.Id},
                    {"cells", cells},
                    {"importance", r.Importance},
                    {"acknowledged", r.Acknowledged != 0},
                    {"late", r.Late}});
  }
  json out = Status(call.Session);
  out["offset"] = offset;
  out["rows"] = rows;
  return out;
}

json TViewerServer::Poll(TApiCall& call) {
  // Must run before Status and AlarmsAdded, which report the state it leaves.
  const size_t added = call.Session.Poll(settings_.Now());
  json out = Status(call.Session);
  out["added"] = added;
  out["alarms"] = call.Session.AlarmsAdded();
  return out;
}

// The operator is the one logged in, or without accounts the name the page gives.
json TViewerServer::Acknowledge(TApiCall& call) {
  TViewerSession& s = call.Session;
  const std::string op = settings_.Accounts ? call.Operator : CheckedOperator(call.Body);
  // One time is taken for the whole call, so all events marked by it carry the same stamp.
  int64_t seconds = 0;
  int msec = 0;
  UnixNow(seconds, msec);
  size_t marked = 0;
  // "all" wins over "shown", and "shown" over "ids". Marking nothing is an error for the last two
  // but not for "all".
  if (BoolField(call.Body, "all", false)) {
    // With the filter on, events hidden from the operator would be acknowledged too.
    if (s.View().ViewFilterOn) throw EHttpError(409, kGeneralAcknowledgeRefused);
    marked = s.AcknowledgeAll(op, seconds, msec);
  } else if (BoolField(call.Body, "shown", false)) {
    // Every row shown (the selection of Ctrl+A), whatever its length.
    marked = s.Acknowledge(s.ShownIds(), op, seconds, msec);
    if (marked == 0) throw ERequestError("Нет неквитированных событий с ТМ адресом среди выбранных");
  } else {
    auto it = call.Body.find("ids");
    if (it == call.Body.end() || !it->is_array() || it->empty() || it->size() > kMaxAcknowledgedIds)
      throw ERequestError("Выберите события для квитирования");
    std::vector<uint32_t> ids;
    for (const json& id : *it) {
      // A larger number is refused because the conversion would wrap: 4294967296 would become
      // event 0. The whole list is checked before anything is marked.
      if (!id.is_number_unsigned() || id.get<uint64_t>() > UINT32_MAX)
        throw ERequestError("Поле ids: ожидаются номера событий");
      ids.push_back(id.get<uint32_t>());
    }
    marked = s.Acknowledge(ids, op, seconds, msec);
    if (marked == 0) throw ERequestError("Нет неквитированных событий с ТМ адресом среди выбранных");
  }
  json out = Status(s);
  out["acknowledged"] = marked;
  return out;
}

json TViewerServer::ListFilters(TApiCall&) { return {{"names", ListFilterNames(settings_.ProgramFolder)}}; }

json TViewerServer::LoadFilter(TApiCall& call) {
  static const std::string none;
  const std::string& name = StringField(call.Body, "name", none);
  // The file is read over the page's form: absent keys keep what it shows.
  TfrmEventFilter filter(store_.Classes);
  // Three layers, later over earlier: the session's filter, the form sent by the page, then the
  // file. They meet in a separate object, so the session's own filter changes only when the page
  // sends the result back with a query.
  CopyFilterControls(call.Session.View().SelectionFilter, filter);
  if (auto it = call.Body.find("filter"); it != call.Body.end()) FilterControlsFromJson(filter, *it);
  // Checked outside the try block, so a bad name is answered with 400.
  CheckedFilterPath(settings_.ProgramFolder, name);
  try {
    LoadNamedFilter(filter, settings_.ProgramFolder, name);
  } catch (const ERequestError& e) {
    // The 404 is recognised by the wording of the message, so this text and the one
    // LoadNamedFilter throws must change together.
    if (std::string(e.what()).find("не найден") != std::string::npos) throw EHttpError(404, e.what());
    throw;
  }
  return {{"name", name}, {"filter", FilterControlsToJson(filter)}};
}

json TViewerServer::SaveFilter(TApiCall& call) {
  static const std::string none;
  const std::string& name = StringField(call.Body, "name", none);
  CheckedFilterPath(settings_.ProgramFolder, name);
  auto it = call.Body.find("filter");
  if (it == call.Body.end()) throw ERequestError("Нет формы фильтра для сохранения");
  // Starts from a new form, not from the session's filter as LoadFilter does, so controls missing
  // from the request keep a new form's values.
  TfrmEventFilter filter(store_.Classes);
  FilterControlsFromJson(filter, *it);
  // Patterns are tried before anything is written: one that doesn't compile ends the call and the
  // stored file stays as it was.
  CheckFilterPatterns(filter);
  SaveNamedFilter(filter, settings_.ProgramFolder, name);
  return {{"saved", name}};
}

json TViewerServer::Export(TApiCall& call) {
  static const std::string xls = "xls";
  const std::string& format = StringField(call.Body, "format", xls);
  if (format != "xls" && format != "xlsx" && format != "csv") throw ERequestError("Поле format: xls, xlsx или csv");
  TViewerSession& s = call.Session;
  std::string title = "Журнал событий " + settings_.ServerName;
  for (const std::string& line : s.SelectionText()) title += ". " + line;
  const auto& shown = s.Shown();
  // Starts at the full count, so a CSV file is never reported as cut; a workbook replaces it with
  // the row limit of its format.
  size_t limit = shown.size();
  if (format == "csv") {
    call.Response.Set(200, ExportRecordsCsv(shown, title), "text/csv; charset=utf-8");
  } else {
    const TWorkbookFormat workbook = format == "xlsx" ? TWorkbookFormat::Xlsx : TWorkbookFormat::Xls;
    limit = ExportRowLimit(workbook);
    call.Response.Set(200, ExportRecordsWorkbook(shown, title, workbook),
                      workbook == TWorkbookFormat::Xlsx
                          ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                          : "application/vnd.ms-excel");
  }
  call.Response.Header("Content-Disposition", "attachment; filename=\"events." + format + "\"");
  // If the format took 65000 rows and 70000 were shown, the page would get 65000 here and "1" in
  // X-Export-Cut.
  call.Response.Header("X-Export-Rows", std::to_string(std::min(shown.size(), limit)));
  call.Response.Header("X-Export-Cut", shown.size() > limit ? "1" : "0");
  // Becomes a JSON null, which tells Api to leave the file in the response alone.
  return nullptr;
}

}  // namespace nuv2xls
