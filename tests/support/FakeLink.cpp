#include "support/FakeLink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/DateTime.h"
#include "platform/ScanFormatted.h"

namespace nuv2xls::test {

TLinkHandle TFakeLink::rlkConnect(const char* machine, const char* server, int, int, int) {
  connects.push_back(std::string(machine) + "|" + server);
  return handle;
}

int TFakeLink::rlkSystemTime(TLinkHandle, char* buffer, int) {
  ++systemTimeCalls;
  // Leaves the caller a terminated, empty text.
  buffer[0] = '\0';
  return 1;
}

TClassDataBlock* TFakeLink::rlkGetStatusClassData(TLinkHandle, int count, const uint16_t* a) {
  ++ClassDataCalls;
  if (throwOnClassData) throw std::runtime_error("Connection lost");
  if (count != 1) return nullptr;
  auto it = ClassTexts.find({a[0], a[1], a[2]});
  if (it == ClassTexts.end()) return nullptr;
  auto* block = static_cast<TClassDataBlock*>(std::malloc(sizeof(TClassDataBlock) + it->second.size() + 1));
  char* text = reinterpret_cast<char*>(block + 1);
  std::memcpy(text, it->second.c_str(), it->second.size() + 1);
  block->Texts[0] = text;
  ++Outstanding;
  return block;
}

float TFakeLink::rlkAnalog(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, const char* timeText, uint16_t parameter) {
  const TAddress a{c, r, p};
  // A null time asks for the current value, which is not recorded. An archive request is recorded
  // before the lookup, so misses are seen too.
  if (!timeText) {
    auto it = Analogs.find(a);
    return it == Analogs.end() ? kNoDataSentinel : it->second;
  }
  ArchiveTimes.emplace_back(timeText);
  ArchiveParameters.push_back(parameter);
  auto it = Archive.find({a, timeText});
  return it == Archive.end() ? kNoDataSentinel : it->second;
}

int TFakeLink::rlkAccumFull(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record,
                            const char* timeText) {
  if (timeText) ArchiveTimes.emplace_back(timeText);
  auto it = Accums.find({c, r, p});
  // On a miss the record is left untouched, and the 0 tells the caller so.
  if (it == Accums.end()) return 0;
  *record = it->second;
  return 1;
}

int16_t TFakeLink::rlkStatus(TLinkHandle, uint16_t c, uint16_t r, uint16_t p) {
  auto it = Statuses.find({c, r, p});
  return it == Statuses.end() ? int16_t(-1) : it->second;
}

TEventBytes::TEventBytes(const char* date, uint16_t importance, uint16_t type, uint16_t channel, uint16_t rtu,
                         uint16_t point) {
  // The date text fills the field; a shorter one ends with its terminator.
  std::memcpy(Event.DateText, date, std::min(std::strlen(date), sizeof Event.DateText));
  Event.Importance = importance;
  Event.Type = type;
  Event.Channel = channel;
  Event.Rtu = rtu;
  Event.Point = point;
}

TEventBytes& TEventBytes::U8(size_t offset, uint8_t v) {
  Event.Payload[offset] = v;
  return *this;
}
TEventBytes& TEventBytes::U16(size_t offset, uint16_t v) {
  return U8(offset, uint8_t(v)).U8(offset + 1, uint8_t(v >> 8));
}
TEventBytes& TEventBytes::U32(size_t offset, uint32_t v) {
  return U16(offset, uint16_t(v)).U16(offset + 2, uint16_t(v >> 16));
}
TEventBytes& TEventBytes::F32(size_t offset, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(offset, bits);
}
TEventBytes& TEventBytes::Text(size_t offset, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size() && offset + i < sizeof Event.Payload; ++i)
    Event.Payload[offset + i] = uint8_t(bytes[i]);
  return *this;
}

int16_t TFakeLink::rlkEventLog(TLinkHandle, const char*, const char*, uint16_t mask, TRawEvent* buffer, int capacity,
                               uint32_t* cursor) {
  ++EventLogCalls;
  int n = 0;
  while (n < capacity && *cursor < Events.size()) {
    const TRawEvent& e = Events[(*cursor)++];
    if (e.Type & mask) buffer[n++] = e;
  }
  return static_cast<int16_t>(n);
}

void* TFakeLink::rlkEventLogByIndex(TLinkHandle, uint32_t index, uint32_t, uint32_t*) {
  auto it = IndexedMessages.find(index);
  if (it == IndexedMessages.end()) return nullptr;
  const TIndexed& m = it->second;
  size_t size = 16 + m.First.size() + 1 + m.Second.size() + 1;
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  std::memcpy(block + 8, &m.Kind, 2);
  std::memcpy(block + 12, &m.Code, 4);
  std::memcpy(block + 16, m.First.c_str(), m.First.size() + 1);
  std::memcpy(block + 16 + m.First.size() + 1, m.Second.c_str(), m.Second.size() + 1);
  ++Outstanding;
  return block;
}

static int CopyOut(const std::string& text, char* buffer, int size) {
  std::strncpy(buffer, text.c_str(), size_t(size) - 1);
  buffer[size - 1] = '\0';
  return 1;
}

int TFakeLink::rlkGetObjectName(TLinkHandle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                                char* buffer, int size) {
  ++NameCalls;
  auto it = Names.find({kind, channel, rtu, point});
  return it == Names.end() ? 0 : CopyOut(it->second, buffer, size);
}

int TFakeLink::rlkGetObjectNameEx(TLinkHandle, uint16_t, uint16_t channel, uint16_t rtu, uint16_t point,
                                  uint16_t setpoint, char* buffer, int size) {
  auto it = SetpointNames.find({channel, rtu, point, setpoint});
  return it == SetpointNames.end() ? 0 : CopyOut(it->second, buffer, size);
}

int TFakeLink::rlkGetObjectProperties(TLinkHandle, uint16_t, uint16_t channel, uint16_t rtu, uint16_t point,
                                      char* buffer, int size) {
  ++PropertyCalls;
  auto it = Properties.find({channel, rtu, point});
  return it == Properties.end() ? 0 : CopyOut(it->second, buffer, size);
}

const char* TFakeLink::rlkDecodeTcError(uint8_t code) {
  tcError_ = "Ошибка ТУ " + std::to_string(code);
  return tcError_.c_str();
}

void TFakeLink::rlkFreeMemory(void* memory) {
  if (!memory) return;
  --Outstanding;
  std::free(memory);
}

uint32_t TFakeLink::String2Utime(const char* text) {
  int32_t d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
  ScanFormatted(text, "%d.%d.%d %d:%d:%d", {&d, &m, &y, &h, &n, &s});
  if (!IsValidDate(y, m, d)) return 0;
  return static_cast<uint32_t>(LocalDateTimeToUnix(EncodeDateTime({y, m, d, h, n, s, 0})));
}

void TFakeLink::Utime2Str(uint32_t value, char* buffer) {
  std::string text = FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixToLocalDateTime(value));
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

int TFakeLink::rbcOpenTable(int, const char* location1, const char* location2, const char* table) {
  return std::string(location1) == "tm" && std::string(location2) == "magazin" && std::string(table) == "Alarms" ? 7
                                                                                                                 : 0;
}

int TFakeLink::rbcSetWhere(int, int, uint32_t field1, uint32_t from, uint32_t to) {
  whereField1_ = field1;
  whereFrom_ = from;
  whereTo_ = to;
  return 1;
}

int TFakeLink::rbcFindStr(int, int table, void* record, int size) {
  if (table != 7 || size != static_cast<int>(sizeof(TAlarmTableRecord))) return 0;
  for (const auto& row : AlarmRows) {
    if (row.Packed != whereField1_ || row.Key < whereFrom_ || row.Key > whereTo_) continue;
    TAlarmTableRecord r{};
    r.PackedAddress = row.Packed;
    r.SetpointKey = row.Key;
    std::memcpy(r.Name, row.Name.data(), std::min(row.Name.size(), sizeof r.Name));
    std::memcpy(record, &r, sizeof r);
    return 1;
  }
  return 0;
}

}  // namespace nuv2xls::test
