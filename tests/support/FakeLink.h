// The one fake telemetry link of the tests. It connects to whatever it is
// asked and records the calls; it answers current values, accumulators and
// statuses from maps by address, archived values by address and time text
// (recording the times and parameters asked for), status class texts by
// address (or a thrown failure), the event log from a list of raw events,
// names, properties, alarm table rows and messages by index from maps, and
// counts the blocks it hands out and has not had back.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "telemetry/NullTelemetryLink.h"

namespace nuv2xls::test {

// Builds a raw event byte by byte.
struct TEventBytes {
  TRawEvent Event{};
  TEventBytes(const char* date, uint16_t importance, uint16_t type, uint16_t channel, uint16_t rtu, uint16_t point);
  TEventBytes& U8(size_t offset, uint8_t v);
  TEventBytes& U16(size_t offset, uint16_t v);
  TEventBytes& U32(size_t offset, uint32_t v);
  TEventBytes& F32(size_t offset, float v);
  TEventBytes& Text(size_t offset, const std::string& bytes);  // no terminator added
  operator const TRawEvent&() const { return Event; }
};

class TFakeLink final : public TNullTelemetryLink {
 public:
  TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) override;
  int rlkIsConnected(TLinkHandle) override { return connected ? 1 : 0; }
  int rlkSystemTime(TLinkHandle handle, char* buffer, int) override;
  void rlkDisconnect(TLinkHandle handle) override { disconnected.push_back(handle); }
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int count, const uint16_t* addresses) override;
  float rlkAnalog(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, const char* timeText, uint16_t parameter) override;
  int rlkAccumFull(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record,
                   const char* timeText) override;
  int16_t rlkStatus(TLinkHandle, uint16_t c, uint16_t r, uint16_t p) override;
  int16_t rlkEventLog(TLinkHandle, const char*, const char*, uint16_t mask, TRawEvent* buffer, int capacity,
                      uint32_t* cursor) override;
  void* rlkEventLogByIndex(TLinkHandle, uint32_t index, uint32_t, uint32_t*) override;
  int rlkGetObjectName(TLinkHandle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point, char* buffer,
                       int size) override;
  int rlkGetObjectNameEx(TLinkHandle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point, uint16_t setpoint,
                         char* buffer, int size) override;
  int rlkGetObjectProperties(TLinkHandle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point, char* buffer,
                             int size) override;
  const char* rlkDecodeTcError(uint8_t code) override;
  void rlkFreeMemory(void* memory) override;
  uint32_t String2Utime(const char* text) override;
  void Utime2Str(uint32_t value, char* buffer) override;
  int rbcOpenTable(int, const char*, const char* location2, const char* table) override;
  int rbcSetWhere(int, int, uint32_t field1, uint32_t from, uint32_t to) override;
  int rbcFindStr(int, int, void* record, int size) override;

  // Connection (handle 0 makes the connect fail) and status classes.
  TLinkHandle handle = 7;
  bool connected = true;
  bool throwOnClassData = false;
  std::vector<std::string> connects;  // "machine|server"
  std::vector<TLinkHandle> disconnected;
  int systemTimeCalls = 0;

  // Values by (channel, RTU, point); a missing one reads as "no data" (a
  // status as -1, an accumulator call as filling nothing).
  using TAddress = std::tuple<int, int, int>;
  std::map<TAddress, float> Analogs;
  std::map<TAddress, TAccumRecord> Accums;
  std::map<TAddress, int16_t> Statuses;
  std::map<std::pair<TAddress, std::string>, float> Archive;  // (address, time text) -> value
  std::vector<std::string> ArchiveTimes;
  std::vector<uint16_t> ArchiveParameters;

  // The event log and what its rendering looks up.
  std::vector<TRawEvent> Events;
  std::map<std::tuple<int, int, int, int>, std::string> Names;  // kind, channel, RTU, point
  std::map<TAddress, std::string> Properties;
  std::map<TAddress, std::string> ClassTexts;
  std::map<std::tuple<int, int, int, int>, std::string> SetpointNames;  // channel, RTU, point, index
  struct TAlarmRow {
    uint32_t Packed, Key;
    std::string Name;  // cp866
  };
  std::vector<TAlarmRow> AlarmRows;
  struct TIndexed {
    uint16_t Kind;
    uint32_t Code;
    std::string First, Second;
  };
  std::map<uint32_t, TIndexed> IndexedMessages;

  int EventLogCalls = 0, NameCalls = 0, PropertyCalls = 0, ClassDataCalls = 0;
  int Outstanding = 0;  // blocks handed out and not yet released

 private:
  uint32_t whereField1_ = 0, whereFrom_ = 0, whereTo_ = 0;
  std::string tcError_;
};

}  // namespace nuv2xls::test
