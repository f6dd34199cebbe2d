/*
 * Lays out an empty store with one SQL script, run in a single transaction so that a failure
 * leaves no partial layout. The script also writes the format marks that TTelemetryStore checks on
 * each load. Its table and column names are the ones used by that class's queries, so the two must
 * change together.
 */
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

const char* TelemetryStoreSchemaSql() {
  // The marks and the first archive repeat kStoreFormatName, kStoreFormatVersion, kDefaultArchive
  // and kDefaultArchiveStep as literals. Key order serves the queries: utime comes last in
  // archive_values, so one point's series lies together, and events_by_time matches the cursor of
  // Events.
  return R"SQL(
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL) WITHOUT ROWID;
INSERT INTO meta VALUES('format', 'nuv2xls-telemetry'), ('version', '1');

CREATE TABLE points(
  kind INTEGER NOT NULL,
  channel INTEGER NOT NULL CHECK(channel BETWEEN 0 AND 65535),
  rtu INTEGER NOT NULL CHECK(rtu BETWEEN 0 AND 65535),
  point INTEGER NOT NULL CHECK(point BETWEEN 0 AND 65535),
  name TEXT,
  properties TEXT,
  class INTEGER,
  value REAL,
  value2 REAL,
  PRIMARY KEY(kind, channel, rtu, point)) WITHOUT ROWID;

CREATE TABLE archives(
  number INTEGER PRIMARY KEY CHECK(number BETWEEN 0 AND 65535),
  step INTEGER NOT NULL CHECK(step > 0),
  name TEXT NOT NULL);
INSERT INTO archives VALUES(0, 60, 'Минутный');

CREATE TABLE archive_values(
  kind INTEGER NOT NULL,
  channel INTEGER NOT NULL,
  rtu INTEGER NOT NULL,
  point INTEGER NOT NULL,
  archive INTEGER NOT NULL,
  utime INTEGER NOT NULL,
  value REAL,
  value2 REAL,
  PRIMARY KEY(kind, channel, rtu, point, archive, utime)) WITHOUT ROWID;

CREATE TABLE classes(
  number INTEGER PRIMARY KEY CHECK(number BETWEEN 1 AND 65535),
  text TEXT NOT NULL);

CREATE TABLE setpoints(
  channel INTEGER NOT NULL,
  rtu INTEGER NOT NULL,
  point INTEGER NOT NULL,
  setpoint INTEGER NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY(channel, rtu, point, setpoint)) WITHOUT ROWID;

CREATE TABLE alarms(
  address INTEGER NOT NULL,
  setpoint_key INTEGER NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY(address, setpoint_key)) WITHOUT ROWID;

CREATE TABLE tc_errors(
  code INTEGER PRIMARY KEY CHECK(code BETWEEN 0 AND 255),
  text TEXT NOT NULL);

CREATE TABLE messages(
  idx INTEGER PRIMARY KEY CHECK(idx BETWEEN 0 AND 4294967295),
  kind INTEGER NOT NULL,
  code INTEGER NOT NULL,
  text1 TEXT NOT NULL,
  text2 TEXT NOT NULL);

CREATE TABLE events(
  id INTEGER PRIMARY KEY,
  utime INTEGER NOT NULL,
  msec INTEGER NOT NULL,
  date_text TEXT NOT NULL,
  importance INTEGER NOT NULL,
  type INTEGER NOT NULL,
  channel INTEGER NOT NULL,
  rtu INTEGER NOT NULL,
  point INTEGER NOT NULL,
  raw BLOB,
  value REAL,
  alarm INTEGER,
  marker INTEGER,
  reserve_channel INTEGER,
  reserve_rtu INTEGER,
  reserve_point INTEGER,
  source_time INTEGER,
  source_msec INTEGER,
  faults INTEGER,
  flags INTEGER,
  setpoint INTEGER,
  beyond INTEGER,
  result INTEGER,
  manual INTEGER,
  scope INTEGER,
  signal INTEGER,
  message_index INTEGER,
  message_code INTEGER,
  text1 TEXT,
  text2 TEXT,
  operator TEXT);
CREATE INDEX events_by_time ON events(utime, msec, id);
)SQL";
}

bool CreateTelemetryStoreSchema(TSqliteDatabase& db, std::string& error) {
  // IMMEDIATE takes the write lock at once, so another writer is met before any table is created.
  if (db.Execute("BEGIN IMMEDIATE") && db.Execute(TelemetryStoreSchemaSql()) && db.Execute("COMMIT")) return true;
  // Read before ROLLBACK, which would replace the connection's message.
  error = db.Error();
  db.Execute("ROLLBACK");
  return false;
}

}  // namespace nuv2xls
