// A telemetry link that serves what a test puts in it, and counts the calls.
#pragma once
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "eventlog/TickSource.h"
#include "telemetry/NullTelemetryLink.h"

namespace nuv2xls::test {

using TAddr = std::tuple<int, int, int>;

// Builds a raw event byte by byte.
struct TEventBytes {
  // Zeroed at the start, so payload bytes a test does not set read as 0.
  TRawEvent Event{};
  TEventBytes(const char* date, uint16_t importance, uint16_t type, uint16_t channel, uint16_t rtu, uint16_t point);
  // The setters return the object for chaining. Offsets are not checked here, so the caller must
  // stay within the payload; later writes replace earlier ones.
  TEventBytes& U8(size_t offset, uint8_t v);
  TEventBytes& U16(size_t offset, uint16_t v);
  TEventBytes& U32(size_t offset, uint32_t v);
  TEventBytes& F32(size_t offset, float v);
  TEventBytes& Text(size_t offset, const std::string& bytes);  // no terminator added
  // Lets a builder be passed straight to code that takes a raw event. The reference points into
  // the builder and must not outlive it.
  operator const TRawEvent&() const { return Event; }
};

class TManualTicks final : public TTickSource {
 public:
  // Time stands still until a test changes Now, so results that depend on elapsed ticks are
  // repeatable.
  uint32_t TickCount() override { return Now; }
  uint32_t Now = 1000;
};

// Calls not overridden here keep the behaviour of the null link. The containers are public and
// read at the time of the call, so a test can change them between events.
class TFakeTelemetryLink final : public TNullTelemetryLink {
 public:
  // Served in this order, filtered by type mask alone; the from and to texts are ignored.
  std::vector<TRawEvent> Events;
  std::map<std::tuple<int, int, int, int>, std::string> Names;  // kind, channel, RTU, point
  std::map<TAddr, std::string> Properties;
  // One text per status point, made of Key=Value lines such as 0Txt or ClassName.
  std::map<TAddr, std::string> ClassTexts;
  std::map<std::tuple<int, int, int, int>, std::string> SetpointNames;  // channel, RTU, point, index
  struct TAlarmRow {
    // Packed must equal the queried address, while Key needs only to fall within the queried
    // range.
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

  // Lookups that find nothing are counted too, so tests can tell a cached answer from a repeated
  // question.
  int EventLogCalls = 0, NameCalls = 0, PropertyCalls = 0, ClassDataCalls = 0;
  int Outstanding = 0;  // blocks handed out and not yet released

  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int count, const uint16_t* addresses) override;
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

 private:
  // Set by rbcSetWhere and read by rbcFindStr. There is one condition for the whole link, so a new
  // one replaces the last.
  uint32_t whereField1_ = 0, whereFrom_ = 0, whereTo_ = 0;
  std::string tcError_;
};

}  // namespace nuv2xls::test
