// One telemetry server's store in a PostgreSQL schema: the same queries and
// results as the embedded store, run over one connection. A failed query
// throws ETelemetryError; "nothing there" is an empty result.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/ArchiveSeries.h"
#include "telemetry/PgConnection.h"
#include "telemetry/SnapshotLookups.h"
#include "telemetry/TelemetryStore.h"

namespace nuv2xls {

class TPgTelemetryStore {
 public:
  TPgTelemetryStore(TPgConnection& connection, std::string quotedSchema);

  // Reads the format marks, archive steps, telecontrol texts and server time;
  // throws ETelemetryError when the schema is not a store of this format and version.
  void LoadTables();
  // Between true and false (one report's transaction) the class data,
  // setpoint names and Alarms rows answer a repeated question without a query.
  void SetInSnapshot(bool on) { lookups_.SetInSnapshot(on); }

  std::optional<TStoredValue> Current(int kind, int channel, int rtu, int point);
  std::optional<TStoredValue> Archived(int kind, int channel, int rtu, int point, int archive, int64_t t);
  std::vector<TArchiveRow> ArchiveRange(int kind, int channel, int rtu, int point, int archive, int64_t after,
                                        int64_t upTo);
  std::optional<int64_t> ArchiveStep(int archive) const;

  std::optional<std::string> Name(int kind, int channel, int rtu, int point);
  std::optional<std::string> Properties(int kind, int channel, int rtu, int point);
  std::optional<std::string> SetpointName(int channel, int rtu, int point, int setpoint);
  std::optional<std::string> ClassText(int number);
  std::optional<std::string> PointClassText(int channel, int rtu, int point);

  std::vector<TStoredEvent> Events(int64_t from, int64_t to, uint16_t mask, int64_t afterId, int limit);
  // The same, in the order the events were stored (by id), after afterId.
  std::vector<TStoredEvent> EventsArrived(int64_t from, int64_t to, uint16_t mask, int64_t afterId, int limit);
  // The id of the newest event stored; 0 when there is none.
  int64_t LastEventId();
  std::optional<TStoredMessage> Message(uint32_t index);
  std::optional<TStoredAlarm> FindAlarm(uint32_t address, uint32_t keyFrom, uint32_t keyTo);

  const std::string* TcErrorText(uint8_t code) const;
  std::optional<int64_t> ServerTime() const { return serverTime_; }

 private:
  std::string Sql(const char* sql) const;
  TPgResult Query(const char* sql, std::initializer_list<int64_t> params);
  std::optional<std::string> OneText(const char* sql, std::initializer_list<int64_t> params);

  TPgConnection& db_;
  std::string schema_;
  std::map<int, int64_t> archiveSteps_;
  std::map<int, std::string> tcErrors_;
  std::optional<int64_t> serverTime_;
  TSnapshotLookups lookups_;
};

}  // namespace nuv2xls
