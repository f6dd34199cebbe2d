// One open telemetry store: the read-only queries behind the link's calls.
// Every query is a prepared statement with bound parameters. Between
// BeginReads and EndReads the queries read one snapshot and a failed step (a
// locked, unreadable or damaged file) throws ETelemetryError; outside them a
// failed step reads as "nothing there".
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"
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

// The text of a store that cannot be read: "Cannot read the telemetry store "<path>": <cause>".
std::string TelemetryStoreReadError(const std::string& path, const std::string& cause);

class TTelemetryStore {
 public:
  TTelemetryStore();
  ~TTelemetryStore();
  TTelemetryStore(const TTelemetryStore&) = delete;
  TTelemetryStore& operator=(const TTelemetryStore&) = delete;

  // Opens the file read-only and checks that it is a store of this format;
  // false when it is missing, not a database, locked or of another format,
  // with the reason in OpenError().
  bool Open(const std::string& path);
  bool IsOpen() const { return db_.IsOpen(); }
  const std::string& Path() const { return path_; }
  // Why the last Open failed, e.g. "No such file or directory" or "not a telemetry store (...)".
  const std::string& OpenError() const { return openError_; }
  // True while the file at the path is still the one this store has open.
  bool StillAtPath() const;

  // A batch of reads from one snapshot (one report): begins a read
  // transaction and reloads the small tables it caches. Throws ETelemetryError
  // when the store cannot be read (locked by a writer, damaged, no longer a
  // store); nothing is left open then.
  void BeginReads();
  void EndReads() noexcept;

  // The current value of a point (kind as in TelemetryStoreSchema.h); nothing when the point is unknown.
  std::optional<TStoredValue> Current(int kind, int channel, int rtu, int point);
  // The latest value of the archive at or before t and after t - step of the archive.
  std::optional<TStoredValue> Archived(int kind, int channel, int rtu, int point, int archive, int64_t t);
  std::optional<int64_t> ArchiveStep(int archive) const;
  // The archive's rows with after < utime <= upTo in time order, in one query;
  // false when the query fails.
  bool ArchiveRange(int kind, int channel, int rtu, int point, int archive, int64_t after, int64_t upTo,
                    std::vector<struct TArchiveRow>& rows);

  std::optional<std::string> Name(int kind, int channel, int rtu, int point);
  std::optional<std::string> Properties(int kind, int channel, int rtu, int point);
  std::optional<std::string> SetpointName(int channel, int rtu, int point, int setpoint);
  // The class data text of class n, or of the class of a status point.
  // Between BeginReads and EndReads these and SetpointName and FindAlarm
  // answer a repeated question from what the snapshot gave the first time.
  std::optional<std::string> ClassText(int number);
  std::optional<std::string> PointClassText(int channel, int rtu, int point);

  // Up to limit events of [from, to] whose type meets mask, after the event
  // with id afterId (0: from the start) in time order. Each call reads only
  // from the cursor's place on, so a whole range costs time linear in its size.
  std::vector<TStoredEvent> Events(int64_t from, int64_t to, uint16_t mask, int64_t afterId, int limit);
  // The same, in the order the events were stored (by id), after afterId.
  std::vector<TStoredEvent> EventsArrived(int64_t from, int64_t to, uint16_t mask, int64_t afterId, int limit);
  // The id of the newest event stored; 0 when there is none.
  int64_t LastEventId();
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
  // false with the reason in openError_.
  bool LoadTables();
  std::optional<std::string> OneText(TSqliteStatement& s);
  // Steps a statement; a failure other than "no row" throws inside a batch of reads.
  int Step(TSqliteStatement& s);
  std::string StoreFailureText(int rc) const;

  std::string path_;
  std::string openError_;
  std::optional<TFileIdentity> identity_;
  bool inReads_ = false;
  TSqliteDatabase db_;
  TSqliteStatement current_, archived_, name_, properties_, setpoint_, classText_, pointClass_, events_, eventPosition_,
      eventsArrived_, lastEvent_, message_, alarm_, archiveRange_;
  std::unique_ptr<class TSnapshotLookups> lookups_;  // what the current snapshot answered
  std::map<int, int64_t> archiveSteps_;
  std::map<int, std::string> tcErrors_;
  std::optional<int64_t> serverTime_;
};

}  // namespace nuv2xls
