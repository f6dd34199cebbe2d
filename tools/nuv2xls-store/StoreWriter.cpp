/*
 * Writes rows into a SQLite store through statements that are prepared on first use and kept in
 * the writer. A method gets its statement from Prepared, binds its parameters and in most cases
 * lets Run execute and reset it for the next row. Definitions and current values are upserts that
 * overwrite an existing key, while archive values and events are plain inserts. The writing
 * methods open no transaction themselves: the caller puts them between Begin and Commit, or calls
 * Rollback after an error.
 */
#include "StoreWriter.h"

#include <filesystem>

#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

// An empty optional is bound as NULL and not just skipped: SQLite keeps the bindings of a
// statement across a reset, so a skipped parameter would carry the value of the previous row.
void BindOptional(TSqliteStatement& s, int index, const std::optional<std::string>& v) {
  if (v)
    s.BindText(index, *v);
  else
    s.BindNull(index);
}
void BindOptional(TSqliteStatement& s, int index, std::optional<int64_t> v) {
  if (v)
    s.BindInt(index, *v);
  else
    s.BindNull(index);
}
void BindOptional(TSqliteStatement& s, int index, std::optional<double> v) {
  if (v)
    s.BindDouble(index, *v);
  else
    s.BindNull(index);
}

// Fills three parameters in a row: with first = 2 the channel, RTU and point go to ?2, ?3 and ?4.
void BindAddress(TSqliteStatement& s, int first, TStoreAddress a) {
  s.BindInt(first, a.Channel);
  s.BindInt(first + 1, a.Rtu);
  s.BindInt(first + 2, a.Point);
}

}  // namespace

void TStoreWriter::Create(const std::string& path) {
  std::error_code ec;
  // The error code form of exists does not throw; if the path cannot be examined, it returns false
  // and the open below has to report the trouble.
  if (std::filesystem::exists(path, ec)) throw EStoreError(path + ": the file exists already");
  TSqliteDatabase db;
  if (!db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) throw EStoreError(path + ": cannot create the store");
  std::string error;
  if (!CreateTelemetryStoreSchema(db, error)) {
    // A half-made store is not left behind. The database is closed before the removal because
    // Windows does not delete a file that SQLite holds open. A failed removal is ignored so that
    // the schema error is the one reported.
    db.Close();
    std::filesystem::remove(path, ec);
    throw EStoreError(path + ": cannot create the store: " + error);
  }
}

TStoreWriter::TStoreWriter(const std::string& path) : path_(path) {
  // Without SQLITE_OPEN_CREATE a missing file is an error here and not a new empty database;
  // making one is left to Create.
  if (!db_.Open(path, SQLITE_OPEN_READWRITE)) throw EStoreError(path + ": cannot open the store");
  // Waits up to 2000 ms for a lock held by another connection before SQLite reports that it is
  // busy.
  sqlite3_busy_timeout(db_.Get(), 2000);
  TSqliteStatement s;
  // The steps depend on each other and stop at the first that fails: a file without a meta table
  // fails in Prepare, one without a format row in Step, and one of another format in the
  // comparison.
  bool ok = s.Prepare(db_.Get(), "SELECT value FROM meta WHERE key = 'format'") && s.Step() == SQLITE_ROW &&
            s.Text(0) == kStoreFormatName;
  if (!ok) throw EStoreError(path + ": not a telemetry store");
}

void TStoreWriter::Begin() {
  // IMMEDIATE takes the write lock at once, so another writer is met here, before any row is
  // written, and not at the first insert.
  if (!db_.Execute("BEGIN IMMEDIATE")) throw EStoreError(path_ + ": cannot start writing: " + db_.Error());
}

void TStoreWriter::Commit() {
  if (!db_.Execute("COMMIT")) throw EStoreError(path_ + ": cannot commit: " + db_.Error());
}

// The result is ignored on purpose: after some errors SQLite has already rolled back by itself and
// ROLLBACK then fails, and the caller is usually handling the real error.
void TStoreWriter::Rollback() { db_.Execute("ROLLBACK"); }

// The SQL text is used only while the statement is not yet prepared, so a given member must always
// be passed with the same text.
TSqliteStatement& TStoreWriter::Prepared(TSqliteStatement& s, const char* sql) {
  if (!s.IsPrepared() && !s.Prepare(db_.Get(), sql)) throw EStoreError(path_ + ": " + db_.Error());
  return s;
}

void TStoreWriter::Run(TSqliteStatement& s) {
  int rc = s.Step();
  // The message is copied before Reset, which may change the error state of the connection. Reset
  // also runs after a failure, so the statement can be bound again.
  std::string error = db_.Error();
  s.Reset();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw EStoreError(path_ + ": " + error);
}

// Writes the descriptive columns only. A point that SetCurrent created earlier keeps its values,
// so the two may be called in either order. In the SQL, "excluded" is the row that the insert
// tried to add.
void TStoreWriter::UpsertPoint(int kind, TStoreAddress a, const std::optional<std::string>& name,
                               const std::optional<std::string>& properties, std::optional<int64_t> statusClass) {
  TSqliteStatement& s = Prepared(point_,
                                 "INSERT INTO points(kind, channel, rtu, point, name, properties, class) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(kind, channel, rtu, point) DO UPDATE "
                                 "SET name = excluded.name, properties = excluded.properties, class = excluded.class");
  s.BindInt(1, kind);
  BindAddress(s, 2, a);
  BindOptional(s, 5, name);
  BindOptional(s, 6, properties);
  BindOptional(s, 7, statusClass);
  Run(s);
}

// The counterpart of UpsertPoint: an existing point keeps its name, properties and class, and an
// unknown one gets a new row. An empty value overwrites the old one with NULL.
void TStoreWriter::SetCurrent(int kind, TStoreAddress a, std::optional<double> value, std::optional<double> value2) {
  TSqliteStatement& s = Prepared(current_,
                                 "INSERT INTO points(kind, channel, rtu, point, value, value2) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(kind, channel, rtu, point) DO UPDATE "
                                 "SET value = excluded.value, value2 = excluded.value2");
  s.BindInt(1, kind);
  BindAddress(s, 2, a);
  BindOptional(s, 5, value);
  BindOptional(s, 6, value2);
  Run(s);
}

// Returns false when the key already has a value and leaves that value as it is. It steps the
// statement itself because Run would turn this case into an exception.
bool TStoreWriter::InsertArchive(int kind, TStoreAddress a, int archive, int64_t utime, std::optional<double> value,
                                 std::optional<double> value2) {
  TSqliteStatement& s = Prepared(archive_,
                                 "INSERT INTO archive_values(kind, channel, rtu, point, archive, utime, value, value2) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  s.BindInt(1, kind);
  BindAddress(s, 2, a);
  s.BindInt(5, archive);
  s.BindInt(6, utime);
  BindOptional(s, 7, value);
  BindOptional(s, 8, value2);
  int rc = s.Step();
  // The plain result code says only that some constraint failed; the extended one tells a primary
  // key clash from the others. Both it and the message are read before Reset can change them.
  int extended = sqlite3_extended_errcode(db_.Get());
  std::string error = db_.Error();
  s.Reset();
  if (rc == SQLITE_DONE) return true;
  if (extended == SQLITE_CONSTRAINT_PRIMARYKEY) return false;
  throw EStoreError(path_ + ": " + error);
}

// Changing the step of a known archive touches only its definition, not the values stored under
// it.
void TStoreWriter::UpsertArchiveDef(int number, int64_t step, const std::string& name) {
  TSqliteStatement& s = Prepared(archiveDef_,
                                 "INSERT INTO archives(number, step, name) VALUES(?1, ?2, ?3) ON CONFLICT(number) "
                                 "DO UPDATE SET step = excluded.step, name = excluded.name");
  s.BindInt(1, number);
  s.BindInt(2, step);
  s.BindText(3, name);
  Run(s);
}

// Reset follows the read at once, so the statement does not stay open on its row and can take the
// next number.
bool TStoreWriter::ArchiveDefined(int number) {
  TSqliteStatement& s = Prepared(archiveDefined_, "SELECT 1 FROM archives WHERE number = ?1");
  s.BindInt(1, number);
  bool found = s.Step() == SQLITE_ROW;
  s.Reset();
  return found;
}

void TStoreWriter::UpsertClass(int number, const std::string& text) {
  TSqliteStatement& s = Prepared(class_,
                                 "INSERT INTO classes(number, text) VALUES(?1, ?2) ON CONFLICT(number) "
                                 "DO UPDATE SET text = excluded.text");
  s.BindInt(1, number);
  s.BindText(2, text);
  Run(s);
}

void TStoreWriter::UpsertSetpoint(TStoreAddress a, int setpoint, const std::string& name) {
  TSqliteStatement& s =
      Prepared(setpoint_,
               "INSERT INTO setpoints(channel, rtu, point, setpoint, name) VALUES(?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT(channel, rtu, point, setpoint) DO UPDATE SET name = excluded.name");
  BindAddress(s, 1, a);
  s.BindInt(4, setpoint);
  s.BindText(5, name);
  Run(s);
}

// Takes both keys already packed, as ImportAlarms builds them, and stores them as they are; a row
// with the same pair gets the new name.
void TStoreWriter::UpsertAlarm(uint32_t address, uint32_t setpointKey, const std::string& name) {
  TSqliteStatement& s = Prepared(alarm_,
                                 "INSERT INTO alarms(address, setpoint_key, name) VALUES(?1, ?2, ?3) "
                                 "ON CONFLICT(address, setpoint_key) DO UPDATE SET name = excluded.name");
  s.BindInt(1, address);
  s.BindInt(2, setpointKey);
  s.BindText(3, name);
  Run(s);
}

void TStoreWriter::UpsertTcError(int code, const std::string& text) {
  TSqliteStatement& s = Prepared(tcError_,
                                 "INSERT INTO tc_errors(code, text) VALUES(?1, ?2) ON CONFLICT(code) "
                                 "DO UPDATE SET text = excluded.text");
  s.BindInt(1, code);
  s.BindText(2, text);
  Run(s);
}

void TStoreWriter::UpsertMessage(uint32_t index, int kind, uint32_t code, const std::string& text1,
                                 const std::string& text2) {
  TSqliteStatement& s = Prepared(message_,
                                 "INSERT INTO messages(idx, kind, code, text1, text2) VALUES(?1, ?2, ?3, ?4, ?5) "
                                 "ON CONFLICT(idx) DO UPDATE SET kind = excluded.kind, code = excluded.code, "
                                 "text1 = excluded.text1, text2 = excluded.text2");
  s.BindInt(1, index);
  s.BindInt(2, kind);
  s.BindInt(3, code);
  s.BindText(4, text1);
  s.BindText(5, text2);
  Run(s);
}

// The parameters follow the column list: 1 to 8 are the fixed fields, 9 the raw bytes, 10 the
// value, 11 to 27 the integers and 28 to 30 the texts. The date text is stored beside utime and
// msec and is not checked against them here.
void TStoreWriter::InsertEvent(int64_t utime, int msec, const std::string& dateText, int importance, int type,
                               TStoreAddress a, const TEventFields& f) {
  TSqliteStatement& s = Prepared(
      event_,
      "INSERT INTO events(utime, msec, date_text, importance, type, channel, rtu, point, raw, value, alarm, marker, "
      "reserve_channel, reserve_rtu, reserve_point, source_time, source_msec, faults, flags, setpoint, beyond, "
      "result, manual, scope, signal, message_index, message_code, text1, text2, operator) VALUES(?1, ?2, ?3, ?4, "
      "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, "
      "?27, ?28, ?29, ?30)");
  s.BindInt(1, utime);
  s.BindInt(2, msec);
  s.BindText(3, dateText);
  s.BindInt(4, importance);
  s.BindInt(5, type);
  BindAddress(s, 6, a);
  // No raw bytes are stored as NULL, not as an empty blob.
  if (f.Raw.empty())
    s.BindNull(9);
  else
    s.BindBlob(9, f.Raw.data(), static_cast<int>(f.Raw.size()));
  BindOptional(s, 10, f.Value);
  // The order must match the columns from alarm to message_code, because the loop below numbers
  // the parameters by position. A new integer field needs a place here and in the SQL, and it
  // moves the numbers of the texts after it.
  const std::optional<int64_t>* ints[] = {
      &f.Alarm,      &f.Marker, &f.ReserveChannel, &f.ReserveRtu,   &f.ReservePoint, &f.SourceTime,
      &f.SourceMSec, &f.Faults, &f.Flags,          &f.Setpoint,     &f.Beyond,       &f.Result,
      &f.Manual,     &f.Scope,  &f.Signal,         &f.MessageIndex, &f.MessageCode};
  // The 17 entries take ?11 to ?27, which is why Text1 is bound to ?28.
  int index = 11;
  for (const auto* v : ints) BindOptional(s, index++, *v);
  BindOptional(s, 28, f.Text1);
  BindOptional(s, 29, f.Text2);
  BindOptional(s, 30, f.Operator);
  Run(s);
}

// A missing value deletes the key, while an empty string is stored as a value. Deleting a key that
// is not there changes nothing and is no error. The two cases keep separate statements, since a
// member holds one SQL text.
void TStoreWriter::SetMeta(const std::string& key, const std::optional<std::string>& value) {
  if (value) {
    TSqliteStatement& s = Prepared(metaSet_,
                                   "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) "
                                   "DO UPDATE SET value = excluded.value");
    s.BindText(1, key);
    s.BindText(2, *value);
    Run(s);
  } else {
    TSqliteStatement& s = Prepared(metaDelete_, "DELETE FROM meta WHERE key = ?1");
    s.BindText(1, key);
    Run(s);
  }
}

}  // namespace nuv2xls
