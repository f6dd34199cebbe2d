#include "telemetry/PgTelemetryLink.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Encoding.h"
#include "telemetry/LinkRecords.h"
#include "telemetry/TelemetrySetting.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

constexpr int kAlarmsTableHandle = 1;
constexpr int kMaxClassDataAddresses = 4096;
constexpr int kMaxEventBatch = 1000;
// PostgreSQL cuts longer identifiers, which would make two servers one schema.
constexpr size_t kMaxSchemaNameBytes = 63;

bool IsPointKind(uint16_t kind) {
  return kind == kStorePointStatus || kind == kStorePointAnalog || kind == kStorePointAccumulator;
}

std::string QuotedIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool HasEnvironment(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

} // namespace

TPgTelemetryLink::TPgTelemetryLink(std::string connection) : connection_(std::move(connection)) {}

bool TPgTelemetryLink::ConnectParameters(const std::string& connection, const std::string& machine,
                                         std::vector<std::string>& keywords, std::vector<std::string>& values,
                                         std::string& error) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &parseError);
  // libpq's parse message quotes the setting, which may hold what must not be shown.
  if (parseError) PQfreemem(parseError);
  if (!options) {
    error = std::string("Строка подключения к PostgreSQL в ") + kTelemetrySettingName + " не разобрана";
    return false;
  }
  bool hasHost = false, hasPassword = false, hasConnectTimeout = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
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
  keywords = {"dbname", "fallback_application_name"};
  values = {connection, "nuv2xls"};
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
  if (!c.Open(session.Keywords, session.Values)) {
    std::string error = c.Error();
    c.Close();
    throw ETelemetryError("Нет связи с базой телеметрии: " + error);
  }
  TPgResult timeout = c.Exec("SELECT setting::bigint FROM pg_settings WHERE name = 'statement_timeout'");
  int64_t timeoutMs = timeout.Rows() == 1 ? timeout.Int(0, 0) : 0;
  if (timeoutMs <= 0) {
    c.Exec(("SET statement_timeout = " + std::to_string(kDefaultStatementTimeoutMs)).c_str());
    timeoutMs = kDefaultStatementTimeoutMs;
  }
  c.SetDeadlineMs(static_cast<int>(std::min<int64_t>(timeoutMs, 3600000)) + kClientDeadlineMarginMs);
  session.Store->LoadTables();
}

TLinkHandle TPgTelemetryLink::rlkConnect(const char* machine, const char* server, int, int, int) {
  connectError_.clear();
  const std::string name = server ? server : "";
  if (name.empty() || name.size() > kMaxSchemaNameBytes || !IsValidUtf8(name)) {
    connectError_ = "Имя сервера не годится для имени схемы PostgreSQL (1..63 байта UTF-8)";
    return 0;
  }
  auto session = std::make_unique<TSession>();
  if (!ConnectParameters(connection_, machine ? machine : ".", session->Keywords, session->Values, connectError_))
    return 0;
  session->Store = std::make_unique<TPgTelemetryStore>(session->Connection, QuotedIdentifier(name));
  try {
    Open(*session);
  } catch (const ETelemetryError& e) {
    connectError_ = e.what();
    return 0;
  }
  TLinkHandle handle = nextHandle_++;
  if (nextHandle_ <= 0) nextHandle_ = 1;
  sessions_[handle] = std::move(session);
  latest_ = handle;
  return handle;
}

int TPgTelemetryLink::rlkIsConnected(TLinkHandle handle) { return Find(handle) ? 1 : 0; }

int TPgTelemetryLink::rlkSystemTime(TLinkHandle handle, char* buffer, int) {
  TPgTelemetryStore* store = Store(handle);
  if (!store || !buffer) return 0;
  int64_t now = store->ServerTime().value_or(static_cast<int64_t>(std::time(nullptr)));
  return CopyLinkText(FormatTelemetryTime(now), buffer, kSystemTimeBufferSize);
}

void TPgTelemetryLink::rlkDisconnect(TLinkHandle handle) {
  sessions_.erase(handle);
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
  s->InReport = true;
  s->Store->SetInSnapshot(true);
  try {
    s->Store->LoadTables();
  } catch (...) {
    EndReportReads(handle);
    throw;
  }
}

void TPgTelemetryLink::EndReportReads(TLinkHandle handle) noexcept {
  TSession* s = Find(handle);
  if (!s || !s->InReport) return;
  s->InReport = false;
  s->Store->SetInSnapshot(false);
  if (s->Connection.IsUsable()) s->Connection.Execute("ROLLBACK");
}

bool TPgTelemetryLink::ParseTime(const char* text, int64_t& unix) {
  TTelemetryTime t;
  if (!ParseTelemetryTime(text, t, converter_)) return false;
  unix = t.Unix;
  return true;
}

float TPgTelemetryLink::rlkAnalog(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point,
                                  const char* timeText, uint16_t parameter) {
  TPgTelemetryStore* store = Store(handle);
  if (!store) return kNoDataSentinel;
  std::optional<TStoredValue> v;
  if (!timeText || !*timeText) {
    v = store->Current(kStorePointAnalog, channel, rtu, point);
  } else {
    int64_t t;
    if (!ParseTime(timeText, t)) return kNoDataSentinel;
    v = store->Archived(kStorePointAnalog, channel, rtu, point, parameter, t);
  }
  return v ? ToLinkFloat(v->Value) : kNoDataSentinel;
}

int TPgTelemetryLink::rlkAccumFull(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point,
                                   TAccumRecord* record, const char* timeText) {
  if (!record) return 0;
  std::memset(record, 0, sizeof *record);
  record->Value1 = kNoDataSentinel;
  record->Value2 = kNoDataSentinel;
  TPgTelemetryStore* store = Store(handle);
  if (!store) return 0;
  std::optional<TStoredValue> v;
  if (!timeText || !*timeText) {
    v = store->Current(kStorePointAccumulator, channel, rtu, point);
  } else {
    int64_t t;
    if (!ParseTime(timeText, t)) return 0;
    v = store->Archived(kStorePointAccumulator, channel, rtu, point, kDefaultArchive, t);
  }
  if (!v) return 0;
  record->Value1 = ToLinkFloat(v->Value);
  record->Value2 = ToLinkFloat(v->Value2);
  return record->Value1 < kNoDataSentinel || record->Value2 < kNoDataSentinel ? 1 : 0;
}

int16_t TPgTelemetryLink::rlkStatus(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point) {
  TPgTelemetryStore* store = Store(handle);
  if (!store) return -1;
  std::optional<TStoredValue> v = store->Current(kStorePointStatus, channel, rtu, point);
  if (!v || !v->Value || !std::isfinite(*v->Value) || *v->Value < INT16_MIN || *v->Value > INT16_MAX) return -1;
  return static_cast<int16_t>(*v->Value);
}

void TPgTelemetryLink::ReadArchiveSeries(TLinkHandle handle, TSeriesValue what, uint16_t channel, uint16_t rtu,
                                         uint16_t point, uint16_t parameter, const char* const* timeTexts, int count,
                                         float* out) {
  TPgTelemetryStore* store = Store(handle);
  if (!store) {
    for (int i = 0; i < count; ++i) out[i] = kNoDataSentinel;
    return;
  }
  ReadSeriesByRange(
      what, parameter, timeTexts, count, out, converter_, [&](int archive) { return store->ArchiveStep(archive); },
      [&](int kind, int archive, int64_t after, int64_t upTo) {
        return store->ArchiveRange(kind, channel, rtu, point, archive, after, upTo);
      });
}

TClassDataBlock* TPgTelemetryLink::rlkGetStatusClassData(TLinkHandle handle, int count, const uint16_t* addresses) {
  TPgTelemetryStore* store = Store(handle);
  if (!store || !addresses || count <= 0 || count > kMaxClassDataAddresses) return nullptr;
  std::vector<std::optional<std::string>> texts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uint16_t* a = addresses + 3 * i;
    texts[i] = a[0] == 0xFFFF && a[1] == 0xFFFF ? store->ClassText(a[2]) : store->PointClassText(a[0], a[1], a[2]);
  }
  return NewClassDataBlock(texts);
}

int16_t TPgTelemetryLink::rlkEventLog(TLinkHandle handle, const char* fromText, const char* toText,
                                      uint16_t classMask, TRawEvent* buffer, int capacity, uint32_t* cursor) {
  TPgTelemetryStore* store = Store(handle);
  if (!store || !buffer || !cursor || capacity <= 0 || !fromText || !toText) return 0;
  int64_t from, to;
  if (!ParseTime(fromText, from) || !ParseTime(toText, to)) return 0;
  std::vector<TStoredEvent> events = store->Events(from, to, classMask, *cursor, std::min(capacity, kMaxEventBatch));
  for (size_t i = 0; i < events.size(); ++i) FillRawEvent(events[i], buffer[i]);
  if (!events.empty()) *cursor = static_cast<uint32_t>(events.back().Id);
  return static_cast<int16_t>(events.size());
}

void* TPgTelemetryLink::rlkEventLogByIndex(TLinkHandle handle, uint32_t index, uint32_t timeValue,
                                           uint32_t* outValue) {
  TPgTelemetryStore* store = Store(handle);
  if (!store) return nullptr;
  std::optional<TStoredMessage> m = store->Message(index);
  return m ? NewMessageBlock(*m, index, timeValue, outValue) : nullptr;
}

int TPgTelemetryLink::rlkGetObjectName(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu,
                                       uint16_t point, char* buffer, int size) {
  TPgTelemetryStore* store = Store(handle);
  if (!store || !IsPointKind(kind)) return 0;
  std::optional<std::string> name = store->Name(kind, channel, rtu, point);
  return name && !name->empty() ? CopyLinkText(*name, buffer, size) : 0;
}

int TPgTelemetryLink::rlkGetObjectNameEx(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu,
                                         uint16_t point, uint16_t setpoint, char* buffer, int size) {
  TPgTelemetryStore* store = Store(handle);
  if (!store || kind != kObjectKindSetpoint) return 0;
  std::optional<std::string> name = store->SetpointName(channel, rtu, point, setpoint);
  return name && !name->empty() ? CopyLinkText(*name, buffer, size) : 0;
}

int TPgTelemetryLink::rlkGetObjectProperties(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu,
                                             uint16_t point, char* buffer, int size) {
  TPgTelemetryStore* store = Store(handle);
  if (!store || !IsPointKind(kind)) return 0;
  std::optional<std::string> text = store->Properties(kind, channel, rtu, point);
  return text && !text->empty() ? CopyLinkText(*text, buffer, size) : 0;
}

const char* TPgTelemetryLink::rlkDecodeTcError(uint8_t code) {
  TPgTelemetryStore* store = Latest();
  const std::string* text = store ? store->TcErrorText(code) : nullptr;
  tcErrorText_ = text ? *text : "Ошибка ТУ, код " + std::to_string(code);
  return tcErrorText_.c_str();
}

int TPgTelemetryLink::rlkDriverCall(TLinkHandle, uint32_t, uint16_t, uint16_t) { return 0; }

void TPgTelemetryLink::rlkFreeMemory(void* memory) { std::free(memory); }

uint32_t TPgTelemetryLink::String2Utime(const char* text) {
  TTelemetryTime t;
  if (!text || !ParseTelemetryTime(text, t, converter_) || t.Unix < 0 || t.Unix > UINT32_MAX) return 0;
  return static_cast<uint32_t>(t.Unix);
}

void TPgTelemetryLink::Utime2Str(uint32_t value, char* buffer) {
  if (buffer) CopyLinkText(FormatTelemetryTime(value), buffer, kUtimeTextBufferSize);
}

int TPgTelemetryLink::rbcOpenTable(int, const char*, const char*, const char* table) {
  if (!Latest() || !table || std::strcmp(table, "Alarms") != 0) return 0;
  alarmsWhere_ = {};
  return kAlarmsTableHandle;
}

int TPgTelemetryLink::rbcSetWhere(int, int table, uint32_t field1, uint32_t field2From, uint32_t field2To) {
  if (table != kAlarmsTableHandle) return 0;
  alarmsWhere_ = {true, field1, field2From, field2To};
  return 1;
}

int TPgTelemetryLink::rbcFindStr(int, int table, void* record, int size) {
  TPgTelemetryStore* store = Latest();
  if (!store || table != kAlarmsTableHandle || !alarmsWhere_.Set || !record || size <= 0) return 0;
  std::optional<TStoredAlarm> alarm = store->FindAlarm(alarmsWhere_.Field1, alarmsWhere_.From, alarmsWhere_.To);
  if (!alarm) return 0;
  CopyAlarmRecord(*alarm, record, size);
  return 1;
}

} // namespace nuv2xls
