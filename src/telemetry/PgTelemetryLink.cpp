/*
 * Keeps PostgreSQL sessions by handle and gives each report one consistent snapshot to read.
 * rlkConnect checks the name, builds the parameters, opens a session and files it under a new
 * handle. BeginReportReads starts the transaction, reopening a lost session if needed, and
 * EndReportReads ends it. Open does the setup for first connections and for reopened ones, so a
 * new session gets the same timeouts and freshly loaded tables either way.
 */
#include "telemetry/PgTelemetryLink.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "telemetry/PgConnectionText.h"
#include "telemetry/PgTelemetrySchema.h"
#include "telemetry/TelemetrySetting.h"

namespace nuv2xls {

namespace {

// A variable set to an empty string counts as not set.
bool HasEnvironment(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

TPgTelemetryLink::TPgTelemetryLink(std::string connection) : connection_(std::move(connection)) {}

bool TPgTelemetryLink::ConnectParameters(const std::string& connection, const std::string& machine,
                                         std::vector<std::string>& keywords, std::vector<std::string>& values,
                                         std::string& error) {
  char* parseError = nullptr;
  // The parse fills in only what the text itself gives, so a password found below was written in
  // the setting and did not come from PGPASSWORD.
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &parseError);
  // libpq's parse message quotes the setting, which may hold what must not be shown.
  if (parseError) PQfreemem(parseError);
  if (!options) {
    error = std::string("Строка подключения к PostgreSQL в ") + kTelemetrySettingName + " не разобрана";
    if (const std::string fault = ConnectionTextFault(connection); !fault.empty()) error += ": " + fault;
    return false;
  }
  bool hasHost = false, hasPassword = false, hasConnectTimeout = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    // An empty value counts as absent: "host=" still lets the machine name supply the host.
    if (!o->val || !*o->val) continue;
    const std::string_view key = o->keyword;
    if (key == "password") hasPassword = true;
    if (key == "host" || key == "hostaddr" || key == "service") hasHost = true;
    if (key == "connect_timeout") hasConnectTimeout = true;
  }
  PQconninfoFree(options);
  if (hasPassword) {
    error = std::string("Пароль в ") + kTelemetrySettingName +
            " не принимается: задайте его в файле паролей (passfile, ~/.pgpass), файле служб (service) или PGPASSWORD";
    return false;
  }
  // The whole setting travels as dbname, which libpq can expand as a connection string. Entries
  // after dbname override those expanded from it, so host and connect_timeout are added only when
  // the setting leaves them out.
  keywords = {"dbname", "fallback_application_name"};
  values = {connection, "nuv2xls"};
  // The machine "\\SRV1" gives the host "SRV1"; "." and a bare "\\" add nothing. A host or service
  // named in the environment goes before the machine name.
  if (!hasHost && machine.compare(0, 2, "\\\\") == 0 && machine.size() > 2 && !HasEnvironment("PGHOST") &&
      !HasEnvironment("PGHOSTADDR") && !HasEnvironment("PGSERVICE")) {
    keywords.push_back("host");
    values.push_back(machine.substr(2));
  }
  if (!hasConnectTimeout && !HasEnvironment("PGCONNECT_TIMEOUT")) {
    keywords.push_back("connect_timeout");
    values.push_back("10");
  }
  return true;
}

TPgTelemetryLink::TSession* TPgTelemetryLink::Find(TLinkHandle handle) {
  auto it = sessions_.find(handle);
  return it == sessions_.end() ? nullptr : it->second.get();
}

TPgTelemetryStore* TPgTelemetryLink::Store(TLinkHandle handle) {
  TSession* s = Find(handle);
  return s ? s->Store.get() : nullptr;
}

void TPgTelemetryLink::Open(TSession& session) {
  TPgConnection& c = session.Connection;
  // Both values describe the session being replaced, so they are read before reconnecting and
  // before SetDeadlineMs changes the deadline.
  const bool afterTimeout = c.TimedOut();
  const int stalledMs = c.DeadlineMs();
  if (!c.Open(session.Keywords, session.Values)) {
    std::string error = c.Error();
    c.Close();
    throw ETelemetryError("Нет связи с базой телеметрии: " + error);
  }
  // pg_settings gives this value as plain milliseconds, where SHOW would add a unit. 0 means no
  // limit and is replaced by the default; a limit set by the site stays.
  TPgResult timeout = c.Exec("SELECT setting::bigint FROM pg_settings WHERE name = 'statement_timeout'");
  int64_t timeoutMs = timeout.Rows() == 1 ? timeout.Int(0, 0) : 0;
  if (timeoutMs <= 0) {
    c.Exec(("SET statement_timeout = " + std::to_string(kDefaultStatementTimeoutMs)).c_str());
    timeoutMs = kDefaultStatementTimeoutMs;
  }
  // Capping at one hour keeps the sum within int. A timeout of 30000 gets a margin of 10000 and a
  // deadline of 40000 ms; a timeout of 500 gets the minimum margin of 1000 and a deadline of 1500
  // ms.
  timeoutMs = std::min<int64_t>(timeoutMs, 3600000);
  c.SetDeadlineMs(static_cast<int>(timeoutMs + std::clamp<int64_t>(timeoutMs, 1000, kClientDeadlineMarginMs)));
  // Comes last so that these queries already run under both limits.
  session.Store->LoadTables();
  // A report that goes on over a new session would say nothing of the stall.
  if (afterTimeout)
    warning_ = "База телеметрии не ответила за " + std::to_string(stalledMs / 1000) + " с, сеанс с ней открыт заново";
}

// Hands the warning over once and clears it.
std::string TPgTelemetryLink::TakeWarning() { return std::exchange(warning_, {}); }

TLinkHandle TPgTelemetryLink::rlkConnect(const char* machine, const char* server, int, int, int) {
  connectError_.clear();
  const std::string name = server ? server : "";
  if (!IsPgServerName(name)) {
    connectError_ = kPgServerNameRule;
    return 0;
  }
  auto session = std::make_unique<TSession>();
  if (!ConnectParameters(connection_, machine ? machine : ".", session->Keywords, session->Values, connectError_))
    return 0;
  // The store is given the session's own Connection. The session lives on the heap, so moving its
  // unique_ptr into the map leaves the connection's address unchanged.
  session->Store = std::make_unique<TPgTelemetryStore>(session->Connection, PgQuotedIdentifier(name));
  try {
    Open(*session);
  } catch (const ETelemetryError& e) {
    connectError_ = e.what();
    return 0;
  }
  TLinkHandle handle = NewHandle();
  sessions_[handle] = std::move(session);
  return handle;
}

// Tells only whether the handle is known and does not ask the server. A session whose connection
// dropped still counts, as the next report can reopen it.
int TPgTelemetryLink::rlkIsConnected(TLinkHandle handle) { return Find(handle) ? 1 : 0; }

void TPgTelemetryLink::rlkDisconnect(TLinkHandle handle) {
  sessions_.erase(handle);
  // Falls back to the highest handle still open, or 0 when none is left.
  if (handle == latest_) latest_ = sessions_.empty() ? 0 : sessions_.rbegin()->first;
}

void TPgTelemetryLink::BeginReportReads(TLinkHandle handle) {
  TSession* s = Find(handle);
  if (!s) throw ETelemetryError("Нет связи с базой телеметрии");
  if (!s->Connection.IsUsable()) Open(*s);
  // One snapshot for the whole report: what other programs write meanwhile
  // shows in the next report, never in half of this one.
  const char* begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
  try {
    s->Connection.Exec(begin);
  } catch (const ETelemetryError&) {
    // A session that the server dropped between reports shows only now.
    if (s->Connection.IsUsable()) throw;
    Open(*s);
    s->Connection.Exec(begin);
  }
  // Set before LoadTables because EndReportReads does nothing without it: a failed load would
  // leave the transaction open.
  s->InReport = true;
  s->Store->SetInSnapshot(true);
  try {
    // PostgreSQL takes a REPEATABLE READ snapshot at the first query, not at BEGIN, so this load
    // fixes the snapshot and the tables agree with the rows read later.
    s->Store->LoadTables();
  } catch (...) {
    EndReportReads(handle);
    throw;
  }
}

void TPgTelemetryLink::EndReportReads(TLinkHandle handle) noexcept {
  TSession* s = Find(handle);
  // Makes a second call, or a call for a closed handle, harmless.
  if (!s || !s->InReport) return;
  s->InReport = false;
  s->Store->SetInSnapshot(false);
  if (s->Connection.IsUsable()) s->Connection.Execute("ROLLBACK");
}

std::vector<TArchiveRow> TPgTelemetryLink::ArchiveRows(TPgTelemetryStore& store, int kind, uint16_t channel,
                                                       uint16_t rtu, uint16_t point, int archive, int64_t after,
                                                       int64_t upTo) {
  return store.ArchiveRange(kind, channel, rtu, point, archive, after, upTo);
}

}  // namespace nuv2xls
