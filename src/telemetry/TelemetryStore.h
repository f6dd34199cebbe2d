// One open telemetry store: the read-only queries behind the link's calls.
// Every query is a prepared statement with bound parameters; a failed step
// (a locked or damaged file) reads as "nothing there".
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/EventPayload.h"
#include "telemetry/SqliteStatement.h"

namespace nuv2xls {

struct TStoredValue {
  std::optional<double> Value;
  std::optional<double> Value2;
};

struct TStoredEvent {
  int64_t Id = 0;
  std::string DateText;
  uint16_t Importance = 0, Type = 0, Channel = 0, Rtu = 0, Point = 0;
  TEventFields Fields;
};

struct TStoredMessage {
  uint16_t Kind = 0;
  uint32_t Code = 0;
  std::string Text1, Text2;
};

struct TStoredAlarm {
  uint32_t Address = 0;
  uint32_t SetpointKey = 0;
  std::string Name;
};

// Settings of a reading connection (page cache, memory mapping).
const char* TelemetryReaderPragmas();

class TTelemetryStore {
 public:
  // Opens the file read-only and checks that it is a store of this format;
  // false when it is missing, not a database, locked or of another format.
  bool Open(const std::string& path);
  bool IsOpen() const { return db_.IsOpen(); }

  // The current value of a point (kind as in TelemetryStoreSchema.h); nothing when the point is unknown.
  std::optional<TStoredValue> Current(int kind, int channel, int rtu, int point);
  // The latest value of the archive at or before t and after t - step of the archive.
  std::optional<TStoredValue> Archived(int kind, int channel, int rtu, int point, int archive, int64_t t);
  std::optional<int64_t> ArchiveStep(int archive) const;

  std::optional<std::string> Name(int kind, int channel, int rtu, int point);
  std::optional<std::string> Properties(int kind, int channel, int rtu, int point);
  std::optional<std::string> SetpointName(int channel, int rtu, int point, int setpoint);
  // The class data text of class n, or of the class of a status point.
  std::optional<std::string> ClassText(int number);
  std::optional<std::string> PointClassText(int channel, int rtu, int point);

  // Up to limit events of [from, to] whose type meets mask, after the event
  // with id afterId (0: from the start) in time order. Each call reads only
  // from the cursor's place on, so a whole range costs time linear in its size.
  std::vector<TStoredEvent> Events(int64_t from, int64_t to, uint16_t mask, int64_t afterId, int limit);
  // The virtual-machine steps the batch query has taken since the store was
  // opened: a measure of the rows it visited.
  int64_t EventQuerySteps() const { return events_.Status(SQLITE_STMTSTATUS_VM_STEP); }
  std::optional<TStoredMessage> Message(uint32_t index);
  std::optional<TStoredAlarm> FindAlarm(uint32_t address, uint32_t keyFrom, uint32_t keyTo);

  // The text of a telecontrol error code, when the store has one.
  const std::string* TcErrorText(uint8_t code) const;
  // The server time (Unix seconds) when the store fixes one.
  std::optional<int64_t> ServerTime() const { return serverTime_; }

 private:
  bool Prepare();
  bool LoadTables();
  std::optional<std::string> OneText(TSqliteStatement& s);

  TSqliteDatabase db_;
  TSqliteStatement current_, archived_, name_, properties_, setpoint_, classText_, pointClass_, events_,
      eventPosition_, message_, alarm_;
  std::map<int, int64_t> archiveSteps_;
  std::map<int, std::string> tcErrors_;
  std::optional<int64_t> serverTime_;
};

} // namespace nuv2xls
