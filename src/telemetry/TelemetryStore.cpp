/*
 * Answers telemetry queries from one SQLite file opened read-only, through prepared statements
 * that are kept and reused between calls. Open checks the file, prepares the statements and loads
 * the small tables into memory; the query methods then bind their parameters, step and copy the
 * columns out before the statement is reset. BeginReads wraps later queries in one transaction and
 * reloads those tables inside it, and EndReads closes it. The inReads_ flag shared by these
 * methods decides whether a failed step throws or reads as an absent row. Statements and caches
 * are shared state, so calls on one store must not overlap between threads.
 */
#include "telemetry/TelemetryStore.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "telemetry/ArchiveSeries.h"
#include "telemetry/SnapshotLookups.h"
#include "telemetry/TelemetryError.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

// A reader waits this long for a writer's lock before the call gives up.
constexpr int kBusyTimeoutMs = 200;
// Series reads walk the same archive pages over and over: keep them in memory.
constexpr const char* kReaderPragmas = "PRAGMA cache_size = -32768; PRAGMA mmap_size = 268435456;";

// EventAt reads these columns by position, so the order here and the indexes there must change
// together. A column inserted in the middle would shift every later field without an error.
constexpr const char* kEventColumns =
    "id, date_text, importance, type, channel, rtu, point, raw, value, alarm, marker, reserve_channel, "
    "reserve_rtu, reserve_point, source_time, source_msec, faults, flags, setpoint, beyond, result, manual, "
    "scope, signal, message_index, message_code, text1, text2, operator";

// Keeps NULL apart from a stored 0, which SQLite's integer read alone would not: it gives 0 for
// both.
std::optional<int64_t> IntAt(const TSqliteStatement& s, int column) {
  if (s.IsNull(column)) return std::nullopt;
  return s.Int(column);
}

// The text is copied because SQLite's column memory lasts only until the statement is stepped or
// reset.
std::optional<std::string> TextAt(const TSqliteStatement& s, int column) {
  if (s.IsNull(column)) return std::nullopt;
  return std::string(s.Text(column));
}

// Resets a statement on every way out of a query.
struct TResetGuard {
  TSqliteStatement& s;
  // Outside a batch, a statement left on a row would keep its read transaction open and could hold
  // up a writer. Return values are built before this destructor runs, so callers may still read
  // columns in their return expression.
  ~TResetGuard() { s.Reset(); }
};

// Fills three consecutive parameters from first on: 2 where ?1 is the kind, 1 where the query has
// no kind.
void BindAddress(TSqliteStatement& s, int first, int channel, int rtu, int point) {
  s.BindInt(first, channel);
  s.BindInt(first + 1, rtu);
  s.BindInt(first + 2, point);
}

}  // namespace

const char* TelemetryReaderPragmas() { return kReaderPragmas; }

std::string TelemetryStoreReadError(const std::string& path, const std::string& cause) {
  return "Cannot read the telemetry store \"" + path + "\": " + cause;
}

// The constructor and destructor are defined here because the header only declares
// TSnapshotLookups, and unique_ptr needs the full type to delete it.
TTelemetryStore::TTelemetryStore() : lookups_(std::make_unique<TSnapshotLookups>()) {}
TTelemetryStore::~TTelemetryStore() = default;

bool TTelemetryStore::Open(const std::string& path) {
  // An open batch belongs to the old connection, so it ends before that connection is replaced.
  EndReads();
  path_ = path;
  openError_.clear();
  // The file's identity is taken before it is opened and checked after: a
  // store renamed over the path in between is opened again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    identity_ = FileIdentityOf(path);
    if (!identity_) {
      openError_ = std::strerror(errno);
      return false;
    }
    std::error_code ec;
    // A directory passes the identity and access checks, so it is caught here to give the system's
    // own wording instead of a general SQLite open failure.
    if (std::filesystem::is_directory(path, ec)) {
      openError_ = std::strerror(EISDIR);
      return false;
    }
    // Asking the system first gives a precise cause such as "Permission denied", where SQLite
    // would only say that it cannot open the file.
    if (::access(path.c_str(), R_OK) != 0) {
      openError_ = std::strerror(errno);
      return false;
    }
    // NOMUTEX turns off SQLite's locking of the connection, so two threads must not use it at the
    // same time.
    if (!db_.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) {
      openError_ = db_.Error();
      return false;
    }
    // Set before Prepare, because preparing a statement reads the schema and can already meet a
    // writer's lock.
    sqlite3_busy_timeout(db_.Get(), kBusyTimeoutMs);
    db_.Execute(kReaderPragmas);
    // Preparing checks table and column names against the schema, so a database with other tables
    // fails here with SQLITE_ERROR and is reported as not a telemetry store. LoadTables sets
    // openError_ itself.
    if (!Prepare()) {
      openError_ = StoreFailureText(sqlite3_extended_errcode(db_.Get()));
    } else if (LoadTables()) {
      if (FileIdentityOf(path) == identity_) return true;
      continue;
    }
    db_.Close();
    return false;
  }
  db_.Close();
  openError_ = "the file keeps being replaced";
  return false;
}

// The first test matters: an unset identity would otherwise compare equal to the empty result for
// a missing file.
bool TTelemetryStore::StillAtPath() const { return identity_ && FileIdentityOf(path_) == identity_; }

// A writer's lock says who holds the store; the other causes are SQLite's own
// words ("database disk image is malformed", "disk I/O error"...), and a
// database without the store's tables is not a store.
std::string TTelemetryStore::StoreFailureText(int rc) const {
  const std::string cause = db_.IsOpen() ? db_.Error() : sqlite3_errstr(rc);
  // The low byte of an extended code is its primary code. SQLITE_BUSY_SNAPSHOT, for example, is
  // 517 = 2 * 256 + 5, and 517 & 0xFF gives 5, SQLITE_BUSY.
  if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return "locked by a writer (" + cause + ")";
  if ((rc & 0xFF) == SQLITE_ERROR) return "not a telemetry store (" + cause + ")";
  return cause;
}

void TTelemetryStore::BeginReads() {
  EndReads();
  if (!db_.IsOpen()) throw ETelemetryError(TelemetryStoreReadError(path_, "the store is not open"));
  // A plain BEGIN is deferred in SQLite: it takes no lock and fixes no snapshot until something is
  // read.
  if (!db_.Execute("BEGIN")) throw ETelemetryError(TelemetryStoreReadError(path_, db_.Error()));
  // Set before LoadTables so that EndReads, on the failure path below, really closes the
  // transaction. LoadTables steps its own statement directly and reports failure by its result, so
  // the flag does not make it throw.
  inReads_ = true;
  lookups_->SetInSnapshot(true);
  // The first read takes the snapshot (and waits out a short write).
  if (!LoadTables()) {
    const std::string cause = openError_;
    EndReads();
    throw ETelemetryError(TelemetryStoreReadError(path_, cause));
  }
}

void TTelemetryStore::EndReads() noexcept {
  if (!inReads_) return;
  // Cleared first, which makes a second call do nothing. The remembered answers are switched off
  // too, since later reads may see newer data.
  inReads_ = false;
  lookups_->SetInSnapshot(false);
  // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail; ROLLBACK
  // ends it. Nothing is lost, as the connection only reads.
  if (!db_.Execute("COMMIT")) db_.Execute("ROLLBACK");
}

int TTelemetryStore::Step(TSqliteStatement& s) {
  const int rc = s.Step();
  // Most callers test only for SQLITE_ROW, so without this throw a locked or damaged store would
  // look like missing data in the middle of a batch.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE && inReads_)
    throw ETelemetryError(TelemetryStoreReadError(path_, StoreFailureText(rc)));
  return rc;
}

bool TTelemetryStore::Prepare() {
  sqlite3* db = db_.Get();
  // The chain stops at the first failure, so the connection's error code still belongs to that
  // statement when Open reads it. The type filter needs one shared bit: mask 6 meets types 2 and 4
  // but not 1, and mask 0 selects nothing. The literal 32768 is kStorePointStatus (0x8000). The
  // statement for ArchiveRange is prepared there on first use.
  return current_.Prepare(db,
                          "SELECT value, value2 FROM points WHERE kind = ?1 AND channel = ?2 AND rtu = ?3 "
                          "AND point = ?4") &&
         archived_.Prepare(db,
                           "SELECT value, value2 FROM archive_values WHERE kind = ?1 AND channel = ?2 AND rtu = ?3 "
                           "AND point = ?4 AND archive = ?5 AND utime <= ?6 AND utime > ?7 "
                           "ORDER BY utime DESC LIMIT 1") &&
         name_.Prepare(db, "SELECT name FROM points WHERE kind = ?1 AND channel = ?2 AND rtu = ?3 AND point = ?4") &&
         properties_.Prepare(
             db, "SELECT properties FROM points WHERE kind = ?1 AND channel = ?2 AND rtu = ?3 AND point = ?4") &&
         setpoint_.Prepare(db,
                           "SELECT name FROM setpoints WHERE channel = ?1 AND rtu = ?2 AND point = ?3 "
                           "AND setpoint = ?4") &&
         classText_.Prepare(db, "SELECT text FROM classes WHERE number = ?1") &&
         pointClass_.Prepare(db,
                             "SELECT c.text FROM points p JOIN classes c ON c.number = p.class "
                             "WHERE p.kind = 32768 AND p.channel = ?1 AND p.rtu = ?2 AND p.point = ?3") &&
         // A batch starts at the cursor's own place in the time index, so a
         // range of n events is read once, not once per batch from its start.
         events_.Prepare(db, (std::string("SELECT ") + kEventColumns +
                              " FROM events WHERE (utime, msec, id) > (?4, ?5, ?6) AND utime >= ?1 AND utime <= ?2 "
                              "AND (type & ?3) != 0 ORDER BY utime, msec, id LIMIT ?7")
                                 .c_str()) &&
         eventPosition_.Prepare(db, "SELECT utime, msec FROM events WHERE id = ?1") &&
         // The store's own order: ids grow as events are stored.
         eventsArrived_.Prepare(db, (std::string("SELECT ") + kEventColumns +
                                     " FROM events WHERE id > ?4 AND utime >= ?1 AND utime <= ?2 "
                                     "AND (type & ?3) != 0 ORDER BY id LIMIT ?5")
                                        .c_str()) &&
         lastEvent_.Prepare(db, "SELECT MAX(id) FROM events") &&
         message_.Prepare(db, "SELECT kind, code, text1, text2 FROM messages WHERE idx = ?1") &&
         alarm_.Prepare(db,
                        "SELECT address, setpoint_key, name FROM alarms WHERE address = ?1 "
                        "AND setpoint_key BETWEEN ?2 AND ?3 ORDER BY setpoint_key LIMIT 1");
}

bool TTelemetryStore::LoadTables() {
  // Emptied before reading, so that rows removed from the store since the last load do not linger.
  archiveSteps_.clear();
  tcErrors_.clear();
  serverTime_.reset();
  TSqliteStatement s;
  int rc = SQLITE_OK;
  const auto failed = [&](int code) {
    openError_ = StoreFailureText(code);
    return false;
  };
  if (!s.Prepare(db_.Get(), "SELECT key, value FROM meta")) return failed(sqlite3_extended_errcode(db_.Get()));
  std::string format, version;
  while ((rc = s.Step()) == SQLITE_ROW) {
    // These views are valid only for the current row; format and version outlive the loop and are
    // therefore strings.
    std::string_view key = s.Text(0), value = s.Text(1);
    if (key == "format") format = value;
    if (key == "version") version = value;
    if (key == "server_time") serverTime_ = s.Int(1);
  }
  // The loop ends on an error as well as at the end of the table; only SQLITE_DONE means every row
  // was read.
  if (rc != SQLITE_DONE) return failed(rc);
  // The version is compared as text, so it must be written exactly as to_string gives it: "1"
  // passes, "01" does not.
  if (format != kStoreFormatName || version != std::to_string(kStoreFormatVersion)) {
    openError_ = "not a telemetry store of format " + std::string(kStoreFormatName) + " version " +
                 std::to_string(kStoreFormatVersion) + " (format \"" + format + "\", version \"" + version + "\")";
    return false;
  }

  if (!s.Prepare(db_.Get(), "SELECT number, step FROM archives")) return failed(sqlite3_extended_errcode(db_.Get()));
  while ((rc = s.Step()) == SQLITE_ROW) archiveSteps_[static_cast<int>(s.Int(0))] = s.Int(1);
  if (rc != SQLITE_DONE) return failed(rc);

  if (!s.Prepare(db_.Get(), "SELECT code, text FROM tc_errors")) return failed(sqlite3_extended_errcode(db_.Get()));
  while ((rc = s.Step()) == SQLITE_ROW) tcErrors_[static_cast<int>(s.Int(0))] = std::string(s.Text(1));
  if (rc != SQLITE_DONE) return failed(rc);
  return true;
}

// Nothing means there is no such point, while a result with an empty Value means the point exists
// but its value is NULL.
std::optional<TStoredValue> TTelemetryStore::Current(int kind, int channel, int rtu, int point) {
  TResetGuard guard{current_};
  current_.BindInt(1, kind);
  BindAddress(current_, 2, channel, rtu, point);
  if (Step(current_) != SQLITE_ROW) return std::nullopt;
  TStoredValue v;
  if (!current_.IsNull(0)) v.Value = current_.Double(0);
  if (!current_.IsNull(1)) v.Value2 = current_.Double(1);
  return v;
}

std::optional<int64_t> TTelemetryStore::ArchiveStep(int archive) const {
  auto it = archiveSteps_.find(archive);
  if (it == archiveSteps_.end()) return std::nullopt;
  return it->second;
}

std::optional<TStoredValue> TTelemetryStore::Archived(int kind, int channel, int rtu, int point, int archive,
                                                      int64_t t) {
  // An archive without a listed step has no window to search, so it gives nothing even if it has
  // rows.
  std::optional<int64_t> step = ArchiveStep(archive);
  if (!step) return std::nullopt;
  TResetGuard guard{archived_};
  archived_.BindInt(1, kind);
  BindAddress(archived_, 2, channel, rtu, point);
  archived_.BindInt(5, archive);
  archived_.BindInt(6, t);
  // The window is open at its lower end. With step 60 and t = 120 it covers 61 to 120: a row at 60
  // is too old, and of rows at 70 and 110 the one at 110 wins.
  archived_.BindInt(7, t - *step);
  if (Step(archived_) != SQLITE_ROW) return std::nullopt;
  TStoredValue v;
  if (!archived_.IsNull(0)) v.Value = archived_.Double(0);
  if (!archived_.IsNull(1)) v.Value2 = archived_.Double(1);
  return v;
}

bool TTelemetryStore::ArchiveRange(int kind, int channel, int rtu, int point, int archive, int64_t after, int64_t upTo,
                                   std::vector<TArchiveRow>& rows) {
  // Earlier contents are dropped even when the call fails, and a failure midway leaves the rows
  // read so far; use them only when the result is true. Passing the last upTo as the next after
  // continues without a gap or a repeat.
  rows.clear();
  if (!archiveRange_.IsPrepared() &&
      !archiveRange_.Prepare(db_.Get(),
                             "SELECT utime, value, value2 FROM archive_values WHERE kind = ?1 AND channel = ?2 "
                             "AND rtu = ?3 AND point = ?4 AND archive = ?5 AND utime > ?6 AND utime <= ?7 "
                             "ORDER BY utime"))
    return false;
  TResetGuard guard{archiveRange_};
  archiveRange_.BindInt(1, kind);
  BindAddress(archiveRange_, 2, channel, rtu, point);
  archiveRange_.BindInt(5, archive);
  archiveRange_.BindInt(6, after);
  archiveRange_.BindInt(7, upTo);
  int rc;
  // Inside a batch a failed step throws from here; outside one it ends the loop and the method
  // returns false.
  while ((rc = Step(archiveRange_)) == SQLITE_ROW) {
    TArchiveRow& r = rows.emplace_back();
    r.Utime = archiveRange_.Int(0);
    if (!archiveRange_.IsNull(1)) r.Value = archiveRange_.Double(1);
    if (!archiveRange_.IsNull(2)) r.Value2 = archiveRange_.Double(2);
  }
  return rc == SQLITE_DONE;
}

// The caller binds the parameters first. A missing row and a NULL text both come back as nothing.
std::optional<std::string> TTelemetryStore::OneText(TSqliteStatement& s) {
  TResetGuard guard{s};
  if (Step(s) != SQLITE_ROW) return std::nullopt;
  return TextAt(s, 0);
}

std::optional<std::string> TTelemetryStore::Name(int kind, int channel, int rtu, int point) {
  name_.BindInt(1, kind);
  BindAddress(name_, 2, channel, rtu, point);
  return OneText(name_);
}

std::optional<std::string> TTelemetryStore::Properties(int kind, int channel, int rtu, int point) {
  properties_.BindInt(1, kind);
  BindAddress(properties_, 2, channel, rtu, point);
  return OneText(properties_);
}

std::optional<std::string> TTelemetryStore::SetpointName(int channel, int rtu, int point, int setpoint) {
  // The braces hold the key of the remembered answer, so every parameter that affects the query
  // must be in it. The lambda does the actual read.
  return lookups_->Remembered(lookups_->Setpoints, {channel, rtu, point, setpoint}, [&] {
    BindAddress(setpoint_, 1, channel, rtu, point);
    setpoint_.BindInt(4, setpoint);
    return OneText(setpoint_);
  });
}

std::optional<std::string> TTelemetryStore::ClassText(int number) {
  return lookups_->Remembered(lookups_->Classes, {number}, [&] {
    classText_.BindInt(1, number);
    return OneText(classText_);
  });
}

// Gives nothing for an unknown point, for one that is not a status point, and for one whose class
// number has no row in classes, because the join drops it.
std::optional<std::string> TTelemetryStore::PointClassText(int channel, int rtu, int point) {
  return lookups_->Remembered(lookups_->PointClasses, {channel, rtu, point}, [&] {
    BindAddress(pointClass_, 1, channel, rtu, point);
    return OneText(pointClass_);
  });
}

namespace {

// The event of the statement's current row (columns as kEventColumns).
TStoredEvent EventAt(const TSqliteStatement& s) {
  // The optional fields keep NULL apart from 0 or an empty text, so a field the event does not
  // carry stays unset.
  TStoredEvent e;
  e.Id = s.Int(0);
  e.DateText = std::string(s.Text(1));
  e.Importance = static_cast<uint16_t>(s.Int(2));
  e.Type = static_cast<uint16_t>(s.Int(3));
  e.Channel = static_cast<uint16_t>(s.Int(4));
  e.Rtu = static_cast<uint16_t>(s.Int(5));
  e.Point = static_cast<uint16_t>(s.Int(6));
  TEventFields& f = e.Fields;
  f.Raw = std::string(s.Blob(7));
  if (!s.IsNull(8)) f.Value = s.Double(8);
  f.Alarm = IntAt(s, 9);
  f.Marker = IntAt(s, 10);
  f.ReserveChannel = IntAt(s, 11);
  f.ReserveRtu = IntAt(s, 12);
  f.ReservePoint = IntAt(s, 13);
  f.SourceTime = IntAt(s, 14);
  f.SourceMSec = IntAt(s, 15);
  f.Faults = IntAt(s, 16);
  f.Flags = IntAt(s, 17);
  f.Setpoint = IntAt(s, 18);
  f.Beyond = IntAt(s, 19);
  f.Result = IntAt(s, 20);
  f.Manual = IntAt(s, 21);
  f.Scope = IntAt(s, 22);
  f.Signal = IntAt(s, 23);
  f.MessageIndex = IntAt(s, 24);
  f.MessageCode = IntAt(s, 25);
  f.Text1 = TextAt(s, 26);
  f.Text2 = TextAt(s, 27);
  f.Operator = TextAt(s, 28);
  return e;
}

}  // namespace

std::vector<TStoredEvent> TTelemetryStore::Events(int64_t from, int64_t to, uint16_t mask, int64_t afterId, int limit) {
  std::vector<TStoredEvent> out;
  // The cursor's place: before everything at the start, else the key of the
  // event it names (gone from the store: the range is over).
  int64_t afterTime = INT64_MIN, afterMSec = INT64_MIN;
  // Times can repeat, so the cursor is the triple of time, millisecond and id. If events 7 and 9
  // are both at 100 s 500 ms and event 3 is at 101 s, a call after 7 returns 9 and then 3,
  // although 3 is the smaller id.
  if (afterId != 0) {
    TResetGuard position{eventPosition_};
    eventPosition_.BindInt(1, afterId);
    if (Step(eventPosition_) != SQLITE_ROW) return out;
    afterTime = eventPosition_.Int(0);
    afterMSec = eventPosition_.Int(1);
  }
  // A negative limit reserves nothing here, and SQLite takes it as no limit at all.
  out.reserve(static_cast<size_t>(std::max(limit, 0)));
  TResetGuard guard{events_};
  events_.BindInt(1, from);
  events_.BindInt(2, to);
  events_.BindInt(3, mask);
  events_.BindInt(4, afterTime);
  events_.BindInt(5, afterMSec);
  events_.BindInt(6, afterId);
  events_.BindInt(7, limit);
  while (Step(events_) == SQLITE_ROW) out.push_back(EventAt(events_));
  return out;
}

int64_t TTelemetryStore::LastEventId() {
  TResetGuard guard{lastEvent_};
  // MAX over an empty table still returns one row, holding NULL, which SQLite reads as integer 0.
  return Step(lastEvent_) == SQLITE_ROW ? lastEvent_.Int(0) : 0;
}

std::vector<TStoredEvent> TTelemetryStore::EventsArrived(int64_t from, int64_t to, uint16_t mask, int64_t afterId,
                                                         int limit) {
  std::vector<TStoredEvent> out;
  // The id alone is the cursor, so no lookup is needed and reading goes on even if the event it
  // names is gone. An event stored late with an older time still appears here, whereas a time
  // cursor already past it would miss it.
  TResetGuard guard{eventsArrived_};
  eventsArrived_.BindInt(1, from);
  eventsArrived_.BindInt(2, to);
  eventsArrived_.BindInt(3, mask);
  eventsArrived_.BindInt(4, afterId);
  eventsArrived_.BindInt(5, limit);
  while (Step(eventsArrived_) == SQLITE_ROW) out.push_back(EventAt(eventsArrived_));
  return out;
}

std::optional<TStoredMessage> TTelemetryStore::Message(uint32_t index) {
  TResetGuard guard{message_};
  message_.BindInt(1, index);
  if (Step(message_) != SQLITE_ROW) return std::nullopt;
  TStoredMessage m;
  m.Kind = static_cast<uint16_t>(message_.Int(0));
  m.Code = static_cast<uint32_t>(message_.Int(1));
  m.Text1 = std::string(message_.Text(2));
  m.Text2 = std::string(message_.Text(3));
  return m;
}

std::optional<TStoredAlarm> TTelemetryStore::FindAlarm(uint32_t address, uint32_t keyFrom, uint32_t keyTo) {
  // Both ends of the key range count, and the lowest matching key wins: with keys 5 and 8, the
  // range 5 to 8 gives 5 and 6 to 7 gives nothing. The range is part of the remembered key because
  // it changes the answer.
  return lookups_->Remembered(lookups_->Alarms, {address, keyFrom, keyTo}, [&]() -> std::optional<TStoredAlarm> {
    TResetGuard guard{alarm_};
    alarm_.BindInt(1, address);
    alarm_.BindInt(2, keyFrom);
    alarm_.BindInt(3, keyTo);
    if (Step(alarm_) != SQLITE_ROW) return std::nullopt;
    return TStoredAlarm{static_cast<uint32_t>(alarm_.Int(0)), static_cast<uint32_t>(alarm_.Int(1)),
                        std::string(alarm_.Text(2))};
  });
}

// The pointer leads into the loaded table and is valid until Open or BeginReads loads it again;
// copy the text to keep it longer.
const std::string* TTelemetryStore::TcErrorText(uint8_t code) const {
  auto it = tcErrors_.find(code);
  return it == tcErrors_.end() ? nullptr : &it->second;
}

}  // namespace nuv2xls
