/*
 * Writes a text report on a store by running a series of fixed queries and printing their rows as
 * they arrive. ShowStore first opens the file as a telemetry store to check it, then opens its own
 * read-only connection for the queries. TShow ties that connection to the queries and turns SQL
 * failures into EStoreError. Since output is not collected first, an error midway leaves the part
 * already printed in the stream.
 */
#include "StoreShow.h"

#include "StoreWriter.h"
#include "telemetry/TelemetryStore.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

namespace {

const char* KindCode(int64_t kind) {
  switch (kind) {
    case kStorePointStatus: return "TC";
    case kStorePointAnalog: return "TT";
    case kStorePointAccumulator: return "TI";
    default: return "??";
  }
}

// NULL prints as "-", so a missing value differs from 0. %g keeps six significant digits: 1234567
// prints as 1.23457e+06.
std::string Number(const TSqliteStatement& s, int column) {
  if (s.IsNull(column)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%g", s.Double(column));
  return text;
}

// Holds references, so the database and the stream must outlive it.
class TShow {
 public:
  TShow(TSqliteDatabase& db, std::ostream& out) : db_(db), out_(out) {}

  // Runs a fixed query and calls row for each result row.
  template <typename F>
  void Each(const char* sql, F row) {
    TSqliteStatement s;
    if (!s.Prepare(db_.Get(), sql)) throw EStoreError("cannot read the store: " + db_.Error());
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) row(s);
    // The loop ends on the first result that is not a row. Only SQLITE_DONE means the rows were
    // read to the end; anything else is an error.
    if (rc != SQLITE_DONE) throw EStoreError("cannot read the store: " + db_.Error());
  }

  std::ostream& Out() { return out_; }

 private:
  TSqliteDatabase& db_;
  std::ostream& out_;
};

}  // namespace

void ShowStore(const std::string& path, std::ostream& out, const std::string& shownName) {
  TTelemetryStore check;
  if (!check.Open(path)) throw EStoreError(path + ": not a readable telemetry store: " + check.OpenError());
  TSqliteDatabase db;
  if (!db.Open(path, SQLITE_OPEN_READONLY)) throw EStoreError(path + ": cannot open the store");
  TShow show(db, out);
  out << "store " << (shownName.empty() ? path : shownName) << "\n";
  // Without a server_time row the callback does not run and no line is printed.
  show.Each("SELECT value FROM meta WHERE key = 'server_time'", [&](const TSqliteStatement& s) {
    out << "server time fixed at " << FormatTelemetryTime(s.Int(0)) << "\n";
  });
  show.Each("SELECT count(*) FROM points", [&](const TSqliteStatement& s) { out << "points: " << s.Int(0) << "\n"; });
  show.Each(
      "SELECT kind, channel, rtu, point, name, class, value, value2 FROM points ORDER BY kind, channel, rtu, point",
      [&](const TSqliteStatement& s) {
        out << "  " << KindCode(s.Int(0)) << s.Int(1) << ":" << s.Int(2) << ":" << s.Int(3) << "  \"" << s.Text(4)
            << "\"";
        // The class is left out when NULL, and the second value is printed for accumulators only.
        if (!s.IsNull(5)) out << "  class " << s.Int(5);
        out << "  value " << Number(s, 6);
        if (s.Int(0) == kStorePointAccumulator) out << " / " << Number(s, 7);
        out << "\n";
      });
  out << "archives:\n";
  // The LEFT JOIN keeps archives that have no values. For those count(v.utime) is 0, where
  // count(*) would give 1, and min and max are NULL, so the time span is printed only for a
  // positive count.
  show.Each(
      "SELECT a.number, a.step, a.name, count(v.utime), min(v.utime), max(v.utime) FROM archives a "
      "LEFT JOIN archive_values v ON v.archive = a.number GROUP BY a.number ORDER BY a.number",
      [&](const TSqliteStatement& s) {
        out << "  " << s.Int(0) << " \"" << s.Text(2) << "\", step " << s.Int(1) << " s: " << s.Int(3) << " values";
        if (s.Int(3) > 0) out << ", " << FormatTelemetryTime(s.Int(4)) << " .. " << FormatTelemetryTime(s.Int(5));
        out << "\n";
      });
  show.Each("SELECT number, text FROM classes ORDER BY number", [&](const TSqliteStatement& s) {
    std::string text(s.Text(1));
    // Puts the lines of a class on one line: "ClassName=A\r\nClassNumber=1\r\n" becomes
    // "ClassName=A; ClassNumber=1; ". The search starts over each time and ends because the
    // replacement holds no line break.
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "; ");
    out << "class " << s.Int(0) << ": " << text << "\n";
  });
  show.Each(
      "SELECT (SELECT count(*) FROM setpoints), (SELECT count(*) FROM alarms), (SELECT count(*) FROM tc_errors), "
      "(SELECT count(*) FROM messages)",
      [&](const TSqliteStatement& s) {
        out << "setpoint names: " << s.Int(0) << ", Alarms rows: " << s.Int(1) << ", telecontrol errors: " << s.Int(2)
            << ", messages: " << s.Int(3) << "\n";
      });
  // An aggregate without GROUP BY gives one row even for an empty table, so "events: 0" is
  // printed; its min and max are then NULL and are skipped.
  show.Each("SELECT count(*), min(utime), max(utime) FROM events", [&](const TSqliteStatement& s) {
    out << "events: " << s.Int(0);
    if (s.Int(0) > 0) out << ", " << FormatTelemetryTime(s.Int(1)) << " .. " << FormatTelemetryTime(s.Int(2));
    out << "\n";
  });
  show.Each("SELECT type, count(*) FROM events GROUP BY type ORDER BY type",
            [&](const TSqliteStatement& s) { out << "  type " << s.Int(0) << ": " << s.Int(1) << "\n"; });
}

}  // namespace nuv2xls
