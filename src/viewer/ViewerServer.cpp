#include "viewer/ViewerServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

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
#include "viewer/ViewerAssets.h"
#include "viewer/ViewerFilters.h"
#include "viewer/XlsExport.h"

namespace nuv2xls {

namespace {

using nlohmann::json;

// Texts the page shows and tests look for.
constexpr const char* kGeneralAcknowledgeRefused = "Запрещено общее квитирование при активном фильтре просмотра";
constexpr size_t kMaxOperatorChars = 16;
constexpr size_t kMaxRowsPerRequest = 2000;
constexpr size_t kMaxAcknowledgedIds = 100000;

class EHttpError : public std::runtime_error {
 public:
  EHttpError(int status, const std::string& message) : std::runtime_error(message), Status(status) {}
  int Status;
};

std::string RandomToken() {
  unsigned char bytes[16];
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) close(fd);
  if (!ok) throw EHttpError(500, "Нет источника случайных чисел для ключа страницы");
  std::string text;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  return text;
}

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(Dump(body), "application/json; charset=utf-8");
}

// "dd.mm.yyyy hh:nn:ss", one- or two-digit fields, nothing around it.
std::optional<TDateTime> ParseRangeText(const std::string& text) {
  int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0, used = 0;
  if (text.size() > 40 || std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d:%2d%n", &d, &m, &y, &h, &n, &s, &used) != 6 ||
      static_cast<size_t>(used) != text.size())
    return std::nullopt;
  if (y < 1970 || y > 2999 || !IsValidDate(y, m, d) || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
    return std::nullopt;
  return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

std::string RangeText(TDateTime t) { return TFormatSettings::Russian().TimeText(t); }

const std::string& StringField(const json& body, const char* name, const std::string& fallback) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_string()) throw ERequestError(std::string("Поле ") + name + ": ожидается строка");
  return it->get_ref<const std::string&>();
}

bool BoolField(const json& body, const char* name, bool fallback) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_boolean()) throw ERequestError(std::string("Поле ") + name + ": ожидается true или false");
  return it->get<bool>();
}

int64_t IntField(const json& body, const char* name, int64_t fallback, int64_t low, int64_t high) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high)
    throw ERequestError(std::string("Поле ") + name + ": ожидается целое от " + std::to_string(low) + " до " +
                        std::to_string(high));
  return it->get<int64_t>();
}

std::string CheckedOperator(const json& body) {
  static const std::string none;
  std::string name = StringField(body, "operator", none);
  const size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.empty()) throw ERequestError("Укажите имя оператора");
  bool control = false;
  for (unsigned char c : name) control = control || c < 0x20 || c == 0x7F;
  if (control || !IsValidUtf8(name) || Cp866ToUtf8(Utf8ToCp866(name)) != name ||
      Utf8ToCp866(name).size() > kMaxOperatorChars)
    throw ERequestError("Имя оператора: не более 16 знаков, буквы, цифры и знаки кодовой страницы 866");
  return name;
}

void UnixNow(int64_t& seconds, int& msec) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  seconds = ms / 1000;
  msec = static_cast<int>(ms % 1000);
}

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
  s.SortBy(static_cast<int>(IntField(*it, "column", -1, -1, kColumnCount - 1)), BoolField(*it, "descending", false));
}

// Sets the view filter's form and switch; true when the page sent either.
bool ApplyViewFilter(TViewerSession& s, const json& body) {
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
    default: return "Ошибка запроса";
  }
}

}  // namespace

struct TViewerRequest {
  TViewerServer& Server;

  // The Host header names this program: another name is a page of another
  // site that has been pointed at this address.
  bool HostAllowed(const httplib::Request& req) const {
    if (!Server.settings_.AccessToken.empty() || !Server.settings_.Loopback) return true;
    const std::string host = req.get_header_value("Host");
    std::string port = ":";
    port += std::to_string(Server.port_);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
      std::string allowed = name;
      allowed += port;
      if (host == allowed) return true;
    }
    return false;
  }

  // A state-changing request: from the page's own origin, with a JSON body.
  void CheckPost(const httplib::Request& req) const {
    const std::string origin = req.get_header_value("Origin");
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if ((req.has_header("Origin") && origin != "http://" + req.get_header_value("Host")) ||
        (!site.empty() && site != "same-origin" && site != "none"))
      throw EHttpError(403, "Запрос с другого сайта отклонен");
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
      throw EHttpError(415, "Ожидается тело запроса application/json");
  }

  json Body(const httplib::Request& req) const {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw EHttpError(400, "Неверный JSON в теле запроса");
    return body;
  }

  TViewerSessions::TLease Session(const httplib::Request& req) const {
    return Server.sessions_->Use(req.get_header_value("X-Page-Token"));
  }
};

TViewerServer::TViewerServer(TViewerStore& store, TViewerServerSettings settings)
    : store_(store),
      settings_(std::move(settings)),
      http_(std::make_unique<httplib::Server>()),
      sessions_(std::make_unique<TViewerSessions>(store, settings_.Sessions)) {
  if (!settings_.Now)
    settings_.Now = [] {
      int64_t seconds = 0;
      int msec = 0;
      UnixNow(seconds, msec);
      return UnixToLocalDateTime(seconds, msec);
    };
  Routes();
}

TViewerServer::~TViewerServer() = default;

bool TViewerServer::Bind(const std::string& host, int port, std::string& error) {
  if (port == 0) {
    port_ = http_->bind_to_any_port(host);
    if (port_ <= 0) error = "cannot listen on " + host;
    return port_ > 0;
  }
  if (!http_->bind_to_port(host, port)) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + " (address in use or not available)";
    return false;
  }
  port_ = port;
  return true;
}

bool TViewerServer::Serve() { return http_->listen_after_bind(); }

// A running query ends after its current event; other requests are finished first.
void TViewerServer::Stop() {
  sessions_->Stop();
  http_->stop();
}
bool TViewerServer::Running() const { return http_->is_running(); }

void TViewerServer::Routes() {
  httplib::Server& http = *http_;
  http.set_payload_max_length(kMaxRequestBytes);
  http.set_read_timeout(10, 0);
  http.set_write_timeout(30, 0);

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (TViewerRequest{*this}.HostAllowed(req)) return httplib::Server::HandlerResponse::Unhandled;
    SendJson(res, 403, {{"error", "Недопустимый адрес в заголовке Host"}});
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    SendJson(res, res.status, {{"error", StatusMessage(res.status)}});
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SendJson(res, 500, {{"error", "Внутренняя ошибка сервера"}});
  });
  http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                   "frame-ancestors 'none'; form-action 'none'; base-uri 'none'");
  });

  auto asset = [](const httplib::Request& req, httplib::Response& res) {
    const TAsset* a = FindAsset(req.path == "/" ? "/index.html" : req.path);
    if (!a) {
      SendJson(res, 404, {{"error", "Не найдено"}});
      return;
    }
    res.set_content(std::string(a->Body), std::string(a->ContentType).c_str());
  };
  http.Get("/", asset);
  http.Get("/index.html", asset);
  http.Get("/viewer.js", asset);
  http.Get("/viewer.css", asset);

  // Every API call: the checks, then the handler under its page's lock.
  using THandler = std::function<json(TViewerSession&, const json&, httplib::Response&)>;
  auto api = [this, &http](const char* path, THandler handler) {
    http.Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
      TViewerRequest request{*this};
      try {
        request.CheckPost(req);
        const json body = request.Body(req);
        const TViewerSessions::TLease lease = request.Session(req);
        json out = handler(lease.Session(), body, res);
        if (!out.is_null()) SendJson(res, 200, out);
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
    });
  };

  http.Post("/api/session", [this](const httplib::Request& req, httplib::Response& res) {
    TViewerRequest request{*this};
    try {
      request.CheckPost(req);
      request.Body(req);
      if (!settings_.AccessToken.empty()) {
        const std::string given = req.get_header_value("X-Access-Token");
        if (given.empty()) throw EHttpError(401, "Нужен ключ доступа");
        if (!SameSecret(given, settings_.AccessToken)) throw EHttpError(401, "Неверный ключ доступа");
      }
      const TViewerSessions::TLease lease = sessions_->Open(RandomToken());
      TViewerSession& s = lease.Session();
      json columns = json::array();
      for (int c = 0; c < kColumnCount; ++c) columns.push_back(ColumnCaption(c));
      json templates = json::array();
      for (const TRangeTemplate& t : RangeTemplates()) templates.push_back({{"id", t.Id}, {"caption", t.Caption}});
      SendJson(res, 200,
               {{"token", lease.Token()},
                {"server", settings_.ServerName},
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
    } catch (const EHttpError& e) {
      SendJson(res, e.Status, {{"error", e.what()}});
    } catch (const EPassRefused& e) {
      SendJson(res, e.Status, {{"error", e.what()}});
    } catch (const ETelemetryError& e) {
      SendJson(res, 503, {{"error", std::string("Хранилище телеметрии недоступно: ") + e.what()}});
    }
  });

  api("/api/range", [this](TViewerSession&, const json& body, httplib::Response&) -> json {
    static const std::string none;
    auto range = TemplateRange(StringField(body, "template", none), settings_.Now(), settings_.Shifts);
    if (!range) throw ERequestError("Неизвестный шаблон выборки");
    return {{"start", RangeText(range->Start)}, {"end", range->End ? RangeText(*range->End) : ""}};
  });

  api("/api/query", [this](TViewerSession& s, const json& body, httplib::Response&) -> json {
    static const std::string none;
    const std::string& startText = StringField(body, "start", none);
    const std::string& endText = StringField(body, "end", none);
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
    if (limit != 0 && limit != 1000 && limit != 5000)
      throw ERequestError("Поле recordLimit: 0 (без ограничения), 1000 или 5000");
    TEventLogView& view = s.View();
    if (auto it = body.find("filter"); it != body.end()) FilterControlsFromJson(view.SelectionFilter, *it);
    ApplyViewFilter(s, body);
    view.RecordLimit = static_cast<int>(limit);
    view.NewestFirst = BoolField(body, "newestFirst", false);
    ApplySort(s, body);
    s.Query(*start, end, settings_.Now());
    return Status(s);
  });

  api("/api/view", [](TViewerSession& s, const json& body, httplib::Response&) -> json {
    const bool filterChanged = ApplyViewFilter(s, body);
    ApplySort(s, body);
    if (filterChanged) s.ApplyView();
    if (body.contains("search")) {
      static const std::string none;
      s.Search(StringField(body, "search", none).substr(0, 200));
    }
    return Status(s);
  });

  api("/api/rows", [](TViewerSession& s, const json& body, httplib::Response&) -> json {
    const size_t offset = static_cast<size_t>(IntField(body, "offset", 0, 0, INT32_MAX));
    const size_t count = static_cast<size_t>(IntField(body, "count", 100, 1, kMaxRowsPerRequest));
    json rows = json::array();
    const auto& shown = s.Shown();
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
    json out = Status(s);
    out["offset"] = offset;
    out["rows"] = rows;
    return out;
  });

  api("/api/poll", [this](TViewerSession& s, const json&, httplib::Response&) -> json {
    const size_t added = s.Poll(settings_.Now());
    json out = Status(s);
    out["added"] = added;
    out["alarms"] = s.AlarmsAdded();
    return out;
  });

  api("/api/ack", [](TViewerSession& s, const json& body, httplib::Response&) -> json {
    const std::string op = CheckedOperator(body);
    int64_t seconds = 0;
    int msec = 0;
    UnixNow(seconds, msec);
    size_t marked = 0;
    if (BoolField(body, "all", false)) {
      if (s.View().ViewFilterOn) throw EHttpError(409, kGeneralAcknowledgeRefused);
      marked = s.AcknowledgeAll(op, seconds, msec);
    } else if (BoolField(body, "shown", false)) {
      // Every row shown (the selection of Ctrl+A), whatever its length.
      marked = s.Acknowledge(s.ShownIds(), op, seconds, msec);
      if (marked == 0) throw ERequestError("Нет неквитированных событий с ТМ адресом среди выбранных");
    } else {
      auto it = body.find("ids");
      if (it == body.end() || !it->is_array() || it->empty() || it->size() > kMaxAcknowledgedIds)
        throw ERequestError("Выберите события для квитирования");
      std::vector<uint32_t> ids;
      for (const json& id : *it) {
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
  });

  api("/api/filters/list", [this](TViewerSession&, const json&, httplib::Response&) -> json {
    return {{"names", ListFilterNames(settings_.ProgramFolder)}};
  });

  api("/api/filters/load", [this](TViewerSession& s, const json& body, httplib::Response&) -> json {
    static const std::string none;
    const std::string& name = StringField(body, "name", none);
    // The file is read over the page's form: absent keys keep what it shows.
    TfrmEventFilter filter(store_.Classes);
    CopyFilterControls(s.View().SelectionFilter, filter);
    if (auto it = body.find("filter"); it != body.end()) FilterControlsFromJson(filter, *it);
    CheckedFilterPath(settings_.ProgramFolder, name);
    try {
      LoadNamedFilter(filter, settings_.ProgramFolder, name);
    } catch (const ERequestError& e) {
      if (std::string(e.what()).find("не найден") != std::string::npos) throw EHttpError(404, e.what());
      throw;
    }
    return {{"name", name}, {"filter", FilterControlsToJson(filter)}};
  });

  api("/api/filters/save", [this](TViewerSession&, const json& body, httplib::Response&) -> json {
    static const std::string none;
    const std::string& name = StringField(body, "name", none);
    CheckedFilterPath(settings_.ProgramFolder, name);
    auto it = body.find("filter");
    if (it == body.end()) throw ERequestError("Нет формы фильтра для сохранения");
    TfrmEventFilter filter(store_.Classes);
    FilterControlsFromJson(filter, *it);
    CheckFilterPatterns(filter);
    SaveNamedFilter(filter, settings_.ProgramFolder, name);
    return {{"saved", name}};
  });

  api("/api/export", [this](TViewerSession& s, const json& body, httplib::Response& res) -> json {
    static const std::string xls = "xls";
    const std::string& format = StringField(body, "format", xls);
    if (format != "xls" && format != "csv") throw ERequestError("Поле format: xls или csv");
    std::vector<std::string> lines = s.SelectionText();
    std::string title = "Журнал событий " + settings_.ServerName;
    for (const std::string& line : lines) title += ". " + line;
    const auto& shown = s.Shown();
    const bool csv = format == "csv";
    const size_t limit = csv ? shown.size() : kMaxExportRows;
    if (csv) {
      res.set_content(ExportRecordsCsv(shown, title), "text/csv; charset=utf-8");
      res.set_header("Content-Disposition", "attachment; filename=\"events.csv\"");
    } else {
      res.set_content(ExportRecordsXls(shown, title), "application/vnd.ms-excel");
      res.set_header("Content-Disposition", "attachment; filename=\"events.xls\"");
    }
    res.set_header("X-Export-Rows", std::to_string(std::min(shown.size(), limit)));
    res.set_header("X-Export-Cut", shown.size() > limit ? "1" : "0");
    return nullptr;
  });
}

}  // namespace nuv2xls
