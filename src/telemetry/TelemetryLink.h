// The telemetry server's client library as the task calls it. Every call of
// the report path is here with the library's argument forms and record
// layouts, so that any backend (the embedded store, a real server) can serve it.
//
// Texts are NUL-terminated UTF-8 unless a field says otherwise (operator
// names in event payloads and names in the "Alarms" table are cp866).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv2xls {

using TLinkHandle = int32_t;

// Values not below this arrive as "no data".
constexpr float kNoDataSentinel = 3.2e38f;

// Kinds of rlkGetObjectName / rlkGetObjectNameEx / rlkGetObjectProperties.
constexpr uint16_t kObjectKindStatus = 0x8000;
constexpr uint16_t kObjectKindAnalog = 0x8001;
constexpr uint16_t kObjectKindSetpoint = 0x9021;

// Capacities of the callers' buffers, NUL included.
constexpr int kSystemTimeBufferSize = 81;
constexpr int kObjectNameBufferSize = 65;
constexpr int kSetpointNameBufferSize = 33;
constexpr int kPropertiesBufferSize = 1025;
constexpr int kUtimeTextBufferSize = 100;
constexpr int kEventBatchCapacity = 20;

#pragma pack(push, 1)
// One event as rlkEventLog delivers it: 56 bytes, little-endian.
struct TRawEvent {
  char DateText[24];  // "d.m.yyyy h:n:s" with optional ".ff"/".fff", NUL-terminated
  uint16_t Importance;
  uint16_t Type;
  uint16_t Channel;
  uint16_t Rtu;
  uint16_t Point;
  uint8_t Payload[22];  // laid out by event type
};
static_assert(sizeof(TRawEvent) == 56);

// Filled by rlkAccumFull; only the first two floats are read by the task.
struct TAccumRecord {
  float Value1;  // "PU": the reading
  float Value2;  // "TI": the accumulated value
  uint32_t Reserved[6];
};

// A row of the server's "Alarms" table: 60 bytes; the setpoint name, cp866 and
// NUL-padded, stands at offset 36.
struct TAlarmTableRecord {
  uint32_t PackedAddress;  // field 1: channel << 24 | (RTU - 1) << 16 | (point - 1)
  uint32_t SetpointKey;    // field 2: setpoint index << 16 | sub-number
  uint8_t Reserved[28];
  char Name[24];
};
static_assert(sizeof(TAlarmTableRecord) == 60);
#pragma pack(pop)

// Offsets in the block that rlkEventLogByIndex returns.
constexpr size_t kIndexedEventKindOffset = 8;      // 16-bit message kind
constexpr size_t kIndexedEventMessageOffset = 12;  // start of the message block

// The array rlkGetStatusClassData returns: one text pointer per requested
// address (nullptr where the server has nothing). Released with rlkFreeMemory.
struct TClassDataBlock {
  const char* Texts[1];
};

// What a series cell of a point shows: rlkAnalog's float, or the first (PU)
// or second (TI) float of rlkAccumFull's record.
enum class TSeriesValue : uint8_t { Analog, AccumReading, AccumTotal };

class TTelemetryLink {
 public:
  virtual ~TTelemetryLink() = default;

  // machine "." is the local machine; returns 0 on failure.
  virtual TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) = 0;
  virtual int rlkIsConnected(TLinkHandle handle) = 0;
  // Fills up to kSystemTimeBufferSize bytes with the server's time text.
  virtual int rlkSystemTime(TLinkHandle handle, char* buffer, int) = 0;
  virtual void rlkDisconnect(TLinkHandle handle) = 0;
  // Why the latest rlkConnect gave 0, naming what it tried (the store file
  // and the cause); empty when the backend does not say.
  virtual std::string ConnectError() const { return {}; }

  // One report's reads stand between these two calls, so that a backend can
  // take them from one snapshot and check, before they start, that its store
  // is still there and still the one at its path. BeginReportReads throws
  // ETelemetryError (telemetry/TelemetryError.h) when the store cannot be read;
  // so may any read in between. Calls outside a report read as before.
  virtual void BeginReportReads(TLinkHandle) {}
  virtual void EndReportReads(TLinkHandle) noexcept {}
  // What the backend recovered from since the last call, for a warning line
  // (a server that did not answer and a session opened again); empty when
  // nothing happened.
  virtual std::string TakeWarning() { return {}; }

  // timeText nullptr with parameter 0: the current value; otherwise the
  // archived value at "dd.mm.yyyy hh:nn:ss", the parameter choosing the archive.
  // Not below kNoDataSentinel: no value.
  virtual float rlkAnalog(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point, const char* timeText,
                          uint16_t parameter) = 0;
  // Fills the record (both floats kNoDataSentinel when there is no value).
  virtual int rlkAccumFull(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point, TAccumRecord* record,
                           const char* timeText) = 0;
  virtual int16_t rlkStatus(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point) = 0;

  // out[i] := what the one-value read of the point gives at timeTexts[i]
  // (rlkAnalog with parameter, or the chosen float of rlkAccumFull), for i < count.
  // A backend reads the whole range at once; this one asks value by value.
  virtual void ReadArchiveSeries(TLinkHandle handle, TSeriesValue what, uint16_t channel, uint16_t rtu, uint16_t point,
                                 uint16_t parameter, const char* const* timeTexts, int count, float* out);

  // addresses: count triples of channel, RTU, point (0xFFFF, 0xFFFF, n for
  // class n). nullptr when the server has nothing.
  virtual TClassDataBlock* rlkGetStatusClassData(TLinkHandle handle, int count, const uint16_t* addresses) = 0;

  // Up to capacity events of [from, to] whose type bits meet classMask, from
  // the position *cursor (0 at start); advances the cursor. 0 or less: end.
  virtual int16_t rlkEventLog(TLinkHandle handle, const char* fromText, const char* toText, uint16_t classMask,
                              TRawEvent* buffer, int capacity, uint32_t* cursor) = 0;
  // Up to capacity events of [from, to] whose type bits meet classMask, stored
  // after the event *cursor names, in the order the store took them in;
  // advances the cursor. A cursor of 0 is first set to the newest event
  // stored (nothing is given). Below 0: the store keeps no such order (the
  // caller reads by time instead).
  virtual int16_t rlkEventLogArrived(TLinkHandle, const char*, const char*, uint16_t, TRawEvent*, int, uint32_t*) {
    return -1;
  }
  // The extra record of a message event: a block with the 16-bit kind at
  // kIndexedEventKindOffset and the message block at kIndexedEventMessageOffset,
  // its texts NUL-terminated. nullptr when there is none. Released with rlkFreeMemory.
  virtual void* rlkEventLogByIndex(TLinkHandle handle, uint32_t index, uint32_t timeValue, uint32_t* outValue) = 0;

  // 1 = NUL-terminated name (or property text) in the buffer, cut to size.
  virtual int rlkGetObjectName(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                               char* buffer, int size) = 0;
  virtual int rlkGetObjectNameEx(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                                 uint16_t setpoint, char* buffer, int size) = 0;
  virtual int rlkGetObjectProperties(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                                     char* buffer, int size) = 0;

  // The text of a telecontrol error code; never nullptr.
  virtual const char* rlkDecodeTcError(uint8_t code) = 0;
  virtual int rlkDriverCall(TLinkHandle handle, uint32_t value, uint16_t a, uint16_t b) = 0;
  // Releases what rlkGetStatusClassData and rlkEventLogByIndex returned.
  virtual void rlkFreeMemory(void* memory) = 0;

  // The library's time scale: Unix seconds; texts are local "dd.mm.yyyy hh:nn:ss".
  virtual uint32_t String2Utime(const char* text) = 0;
  // buffer: kUtimeTextBufferSize bytes, zeroed by the caller.
  virtual void Utime2Str(uint32_t value, char* buffer) = 0;

  // Server database tables (the task reads only "Alarms").
  // Returns a table handle, 0 when the table cannot be opened.
  virtual int rbcOpenTable(int database, const char* location1, const char* location2, const char* table) = 0;
  // Condition for the next rbcFindStr: field 1 equals field1, field 2 lies in [field2From, field2To].
  virtual int rbcSetWhere(int database, int table, uint32_t field1, uint32_t field2From, uint32_t field2To) = 0;
  // 1 = first matching row copied into record (size bytes).
  virtual int rbcFindStr(int database, int table, void* record, int size) = 0;
};

}  // namespace nuv2xls
