/*
 * Appends operator acknowledgements to an existing SQLite telemetry store. The constructor opens
 * the file, checks its format mark, switches it to WAL and prepares one insert, which each later
 * write reuses for its rows. A batch shares one time and one transaction, and failures surface as
 * EEventLogWrite.
 */
#include "telemetry/EventLogWriter.h"

#include <cstdio>
#include <ctime>

#include "telemetry/EventPayload.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

// The writer may wait this long for another writer (an import); readers never
// hold it up in WAL mode.
constexpr int kWriterBusyTimeoutMs = 2000;

}  // namespace

TSqliteEventLogWriter::TSqliteEventLogWriter(const std::string& path) : path_(path) {
  // Without the create flag a missing file is an error, not a new empty database.
  if (!db_.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX))
    throw EEventLogWrite(path + ": cannot open the store for writing");
  sqlite3_busy_timeout(db_.Get(), kWriterBusyTimeoutMs);
  TSqliteStatement s;
  // Checked before the journal switch, so that a database of another kind is refused before its
  // mode is changed.
  if (!(s.Prepare(db_.Get(), "SELECT value FROM meta WHERE key = 'format'") && s.Step() == SQLITE_ROW &&
        s.Text(0) == kStoreFormatName))
    throw EEventLogWrite(path + ": not a telemetry store");
  // The mode is kept in the file: once switched, every later connection uses it.
  if (s.Prepare(db_.Get(), "PRAGMA journal_mode = WAL") && s.Step() == SQLITE_ROW) journalMode_ = s.Text(0);
  if (journalMode_ != "wal")
    throw EEventLogWrite(path + ": cannot switch the store to WAL journal mode: " + db_.Error());
  // Importance is a literal 0, so from type onwards the parameter numbers run one behind the
  // column positions.
  if (!insert_.Prepare(db_.Get(),
                       "INSERT INTO events(utime, msec, date_text, importance, type, channel, rtu, point, scope, "
                       "operator) VALUES(?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9)"))
    throw EEventLogWrite(path + ": " + db_.Error());
}

// Uses the process's time zone; msec is padded, not range-checked, so 40 prints as ".040".
std::string TEventLogWriter::DateText(int64_t unixSeconds, int msec) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d.%03d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, msec);
  return text;
}

void TSqliteEventLogWriter::WriteAcknowledgements(const std::vector<TAcknowledgement>& acknowledgements,
                                                  int64_t unixSeconds, int msec) {
  if (acknowledgements.empty()) return;
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here, before any
  // row is inserted.
  if (!db_.Execute("BEGIN IMMEDIATE")) throw EEventLogWrite(path_ + ": cannot start writing: " + db_.Error());
  const std::string dateText = DateText(unixSeconds, msec);
  for (const TAcknowledgement& a : acknowledgements) {
    insert_.BindInt(1, unixSeconds);
    insert_.BindInt(2, msec);
    insert_.BindText(3, dateText);
    insert_.BindInt(4, kEventAcknowledge);
    insert_.BindInt(5, a.Channel);
    insert_.BindInt(6, a.Rtu);
    insert_.BindInt(7, a.Point);
    if (a.Channel == 0 && a.Rtu == 0 && a.Point == 0)
      insert_.BindInt(8, a.Scope);
    else
      insert_.BindNull(8);
    insert_.BindText(9, a.Operator);
    const int rc = insert_.Step();
    // The message is copied before the reset and rollback, which may replace it. The reset also
    // lets the next row be bound.
    const std::string error = db_.Error();
    insert_.Reset();
    if (rc != SQLITE_DONE) {
      db_.Execute("ROLLBACK");
      throw EEventLogWrite(path_ + ": cannot write an acknowledgement: " + error);
    }
  }
  if (!db_.Execute("COMMIT")) {
    const std::string error = db_.Error();
    // A failed commit can leave the transaction open, which would make the next BEGIN fail.
    db_.Execute("ROLLBACK");
    throw EEventLogWrite(path_ + ": cannot commit the acknowledgements: " + error);
  }
}

}  // namespace nuv2xls
