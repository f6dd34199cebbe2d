#include "telemetry/SqliteTelemetryLink.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Encoding.h"
#include "platform/Paths.h"
#include "telemetry/ArchiveSeries.h"
#include "telemetry/LinkRecords.h"
#include "telemetry/TelemetryError.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

constexpr int kAlarmsTableHandle = 1;
// Far above the task's one-address requests and 20-event batches.
constexpr int kMaxClassDataAddresses = 4096;
constexpr int kMaxEventBatch = 1000;

// Copies a UTF-8 text into a caller's buffer of size bytes, cut at a character boundary.
int CopyText(std::string_view text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string_view cut = Utf8Prefix(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return 1;
}

bool IsPointKind(uint16_t kind) {
  return kind == kStorePointStatus || kind == kStorePointAnalog || kind == kStorePointAccumulator;
}

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

std::string TSqliteTelemetryLink::StorePath(const char* server) {
  if (!server) return {};
  std::string_view name(server);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return {};
  return JoinPath(JoinPath(ProgramFolder(), "Telemetry"), std::string(name) + ".db");
}

TTelemetryStore* TSqliteTelemetryLink::Find(TLinkHandle handle) {
  auto it = stores_.find(handle);
  return it == stores_.end() ? nullptr : it->second.get();
}

TLinkHandle TSqliteTelemetryLink::rlkConnect(const char* machine, const char* server, int, int, int) {
  connectError_.clear();
  if (!machine || std::strcmp(machine, ".") != 0) {
    connectError_ = "the embedded store serves the local machine \".\" only";
    return 0;
  }
  std::string path;
  if (const char* file = std::getenv("NUV2XLS_TELEMETRY"); file && *file)
    path = file;
  else
    path = StorePath(server);
  if (path.empty()) {
    connectError_ = "the server name \"" + std::string(server ? server : "") + "\" cannot name a store file";
    return 0;
  }
  auto store = std::make_unique<TTelemetryStore>();
  if (!store->Open(path)) {
    connectError_ = "\"" + path + "\": " + store->OpenError();
    return 0;
  }
  TLinkHandle handle = nextHandle_++;
  if (nextHandle_ <= 0) nextHandle_ = 1;
  stores_[handle] = std::move(store);
  latest_ = handle;
  return handle;
}

int TSqliteTelemetryLink::rlkIsConnected(TLinkHandle handle) { return Find(handle) ? 1 : 0; }

int TSqliteTelemetryLink::rlkSystemTime(TLinkHandle handle, char* buffer, int) {
  TTelemetryStore* store = Find(handle);
  if (!store || !buffer) return 0;
  int64_t now = store->ServerTime().value_or(static_cast<int64_t>(std::time(nullptr)));
  return CopyText(FormatTelemetryTime(now), buffer, kSystemTimeBufferSize);
}

void TSqliteTelemetryLink::rlkDisconnect(TLinkHandle handle) {
  stores_.erase(handle);
  if (handle == latest_) latest_ = stores_.empty() ? 0 : stores_.rbegin()->first;
}

void TSqliteTelemetryLink::BeginReportReads(TLinkHandle handle) {
  auto it = stores_.find(handle);
  if (it == stores_.end()) return;  // reads of an unknown handle give no data, as outside a report
  std::unique_ptr<TTelemetryStore>& store = it->second;
  if (!store->StillAtPath()) {
    const std::string path = store->Path();
    auto fresh = std::make_unique<TTelemetryStore>();
    if (!fresh->Open(path))
      throw ETelemetryError(TelemetryStoreReadError(path, "the file was replaced or removed (" + fresh->OpenError() + ")"));
    store = std::move(fresh);
  }
  store->BeginReads();
}

void TSqliteTelemetryLink::EndReportReads(TLinkHandle handle) noexcept {
  if (TTelemetryStore* store = Find(handle)) store->EndReads();
}

bool TSqliteTelemetryLink::ParseTime(const char* text, int64_t& unix) {
  TTelemetryTime t;
  if (!ParseTelemetryTime(text, t, converter_)) return false;
  unix = t.Unix;
  return true;
}

bool TSqliteTelemetryLink::ParseRange(const char* fromText, const char* toText, int64_t& from, int64_t& to) {
  if (!range_.Valid || range_.From != fromText || range_.To != toText) {
    // A separate converter: the one of the event texts keeps its hour.
    TTelemetryTime f, t;
    if (!ParseTelemetryTime(fromText, f) || !ParseTelemetryTime(toText, t)) return false;
    range_ = {true, fromText, toText, f.Unix, t.Unix};
  }
  from = range_.FromUnix;
  to = range_.ToUnix;
  return true;
}

float TSqliteTelemetryLink::rlkAnalog(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point,
                                      const char* timeText, uint16_t parameter) {
  TTelemetryStore* store = Find(handle);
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

int TSqliteTelemetryLink::rlkAccumFull(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point,
                                       TAccumRecord* record, const char* timeText) {
  if (!record) return 0;
  std::memset(record, 0, sizeof *record);
  record->Value1 = kNoDataSentinel;
  record->Value2 = kNoDataSentinel;
  TTelemetryStore* store = Find(handle);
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

int16_t TSqliteTelemetryLink::rlkStatus(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point) {
  TTelemetryStore* store = Find(handle);
  if (!store) return -1;
  std::optional<TStoredValue> v = store->Current(kStorePointStatus, channel, rtu, point);
  if (!v || !v->Value || !std::isfinite(*v->Value) || *v->Value < INT16_MIN || *v->Value > INT16_MAX) return -1;
  return static_cast<int16_t>(*v->Value);
}

TClassDataBlock* TSqliteTelemetryLink::rlkGetStatusClassData(TLinkHandle handle, int count,
                                                             const uint16_t* addresses) {
  TTelemetryStore* store = Find(handle);
  if (!store || !addresses || count <= 0 || count > kMaxClassDataAddresses) return nullptr;
  std::vector<std::optional<std::string>> texts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uint16_t* a = addresses + 3 * i;
    texts[i] = a[0] == 0xFFFF && a[1] == 0xFFFF ? store->ClassText(a[2]) : store->PointClassText(a[0], a[1], a[2]);
  }
  return NewClassDataBlock(texts);
}

int16_t TSqliteTelemetryLink::rlkEventLog(TLinkHandle handle, const char* fromText, const char* toText,
                                          uint16_t classMask, TRawEvent* buffer, int capacity, uint32_t* cursor) {
  TTelemetryStore* store = Find(handle);
  if (!store || !buffer || !cursor || capacity <= 0 || !fromText || !toText) return 0;
  int64_t from, to;
  if (!ParseRange(fromText, toText, from, to)) return 0;
  std::vector<TStoredEvent> events = store->Events(from, to, classMask, *cursor, std::min(capacity, kMaxEventBatch));
  for (size_t i = 0; i < events.size(); ++i) FillRawEvent(events[i], buffer[i]);
  if (!events.empty()) *cursor = static_cast<uint32_t>(events.back().Id);
  return static_cast<int16_t>(events.size());
}

void* TSqliteTelemetryLink::rlkEventLogByIndex(TLinkHandle handle, uint32_t index, uint32_t timeValue,
                                               uint32_t* outValue) {
  TTelemetryStore* store = Find(handle);
  if (!store) return nullptr;
  std::optional<TStoredMessage> m = store->Message(index);
  if (!m) return nullptr;
  // index, time value, kind, two spare bytes, then the message block:
  // code, first text, NUL, second text, NUL.
  size_t size = kIndexedEventMessageOffset + 4 + m->Text1.size() + 1 + m->Text2.size() + 1;
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  if (!block) return nullptr;
  PutLE32(block, index);
  PutLE32(block + 4, timeValue);
  PutLE16(block + kIndexedEventKindOffset, m->Kind);
  uint8_t* message = block + kIndexedEventMessageOffset;
  PutLE32(message, m->Code);
  std::memcpy(message + 4, m->Text1.data(), m->Text1.size());
  std::memcpy(message + 4 + m->Text1.size() + 1, m->Text2.data(), m->Text2.size());
  if (outValue) *outValue = static_cast<uint32_t>(size);
  return block;
}

int TSqliteTelemetryLink::rlkGetObjectName(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu,
                                           uint16_t point, char* buffer, int size) {
  TTelemetryStore* store = Find(handle);
  if (!store || !IsPointKind(kind)) return 0;
  std::optional<std::string> name = store->Name(kind, channel, rtu, point);
  if (!name || name->empty()) return 0;
  return CopyText(*name, buffer, size);
}

int TSqliteTelemetryLink::rlkGetObjectNameEx(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu,
                                             uint16_t point, uint16_t setpoint, char* buffer, int size) {
  TTelemetryStore* store = Find(handle);
  if (!store || kind != kObjectKindSetpoint) return 0;
  std::optional<std::string> name = store->SetpointName(channel, rtu, point, setpoint);
  if (!name || name->empty()) return 0;
  return CopyText(*name, buffer, size);
}

int TSqliteTelemetryLink::rlkGetObjectProperties(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu,
                                                 uint16_t point, char* buffer, int size) {
  TTelemetryStore* store = Find(handle);
  if (!store || !IsPointKind(kind)) return 0;
  std::optional<std::string> text = store->Properties(kind, channel, rtu, point);
  if (!text || text->empty()) return 0;
  return CopyText(*text, buffer, size);
}

const char* TSqliteTelemetryLink::rlkDecodeTcError(uint8_t code) {
  TTelemetryStore* store = Latest();
  const std::string* text = store ? store->TcErrorText(code) : nullptr;
  tcErrorText_ = text ? *text : "Ошибка ТУ, код " + std::to_string(code);
  return tcErrorText_.c_str();
}

int TSqliteTelemetryLink::rlkDriverCall(TLinkHandle, uint32_t, uint16_t, uint16_t) { return 0; }

void TSqliteTelemetryLink::rlkFreeMemory(void* memory) { std::free(memory); }

uint32_t TSqliteTelemetryLink::String2Utime(const char* text) {
  TTelemetryTime t;
  if (!text || !ParseTelemetryTime(text, t, converter_) || t.Unix < 0 || t.Unix > UINT32_MAX) return 0;
  return static_cast<uint32_t>(t.Unix);
}

void TSqliteTelemetryLink::Utime2Str(uint32_t value, char* buffer) {
  if (buffer) CopyText(FormatTelemetryTime(value), buffer, kUtimeTextBufferSize);
}

int TSqliteTelemetryLink::rbcOpenTable(int, const char*, const char*, const char* table) {
  if (!Latest() || !table || std::strcmp(table, "Alarms") != 0) return 0;
  alarmsWhere_ = {};
  return kAlarmsTableHandle;
}

int TSqliteTelemetryLink::rbcSetWhere(int, int table, uint32_t field1, uint32_t field2From, uint32_t field2To) {
  if (table != kAlarmsTableHandle) return 0;
  alarmsWhere_ = {true, field1, field2From, field2To};
  return 1;
}

int TSqliteTelemetryLink::rbcFindStr(int, int table, void* record, int size) {
  TTelemetryStore* store = Latest();
  if (!store || table != kAlarmsTableHandle || !alarmsWhere_.Set || !record || size <= 0) return 0;
  std::optional<TStoredAlarm> alarm = store->FindAlarm(alarmsWhere_.Field1, alarmsWhere_.From, alarmsWhere_.To);
  if (!alarm) return 0;
  TAlarmTableRecord r;
  std::memset(&r, 0, sizeof r);
  r.PackedAddress = alarm->Address;
  r.SetpointKey = alarm->SetpointKey;
  std::string oem = Utf8ToCp866(alarm->Name);
  std::memcpy(r.Name, oem.data(), std::min(oem.size(), sizeof r.Name - 1));
  std::memcpy(record, &r, std::min(static_cast<size_t>(size), sizeof r));
  return 1;
}

} // namespace nuv2xls

namespace nuv2xls {

void TSqliteTelemetryLink::ReadArchiveSeries(TLinkHandle handle, TSeriesValue what, uint16_t channel, uint16_t rtu,
                                             uint16_t point, uint16_t parameter, const char* const* timeTexts,
                                             int count, float* out) {
  TTelemetryStore* store = Find(handle);
  if (!store) {
    for (int i = 0; i < count; ++i) out[i] = kNoDataSentinel;
    return;
  }
  ReadSeriesByRange(
      what, parameter, timeTexts, count, out, converter_, [&](int archive) { return store->ArchiveStep(archive); },
      [&](int kind, int archive, int64_t after, int64_t upTo) {
        std::vector<TArchiveRow> rows;
        if (!store->ArchiveRange(kind, channel, rtu, point, archive, after, upTo, rows))
          throw ETelemetryError("Чтение архива из хранилища телеметрии не удалось");
        return rows;
      });
}

} // namespace nuv2xls
