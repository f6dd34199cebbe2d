/*
 * Lists the events of a time range, reading them with one query and printing a line for each. A
 * line starts with the fixed fields, then names and prints those payload columns that are not
 * NULL. The select list, kPayloadColumns and kFirstPayloadColumn are tied together by position, so
 * a change to one must be made in the others.
 */
#include "StoreShowEvents.h"

#include <cstdio>

#include "StoreWriter.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

namespace {

// Compares the whole number, so a combination such as 3 is an unknown type even though 1 and 2 are
// known.
const char* TypeName(int64_t type) {
  switch (type) {
    case 1: return "status change";
    case 2: return "setpoint crossing";
    case 4: return "telecontrol";
    case 8: return "acknowledgement";
    case 16: return "status set by hand";
    case 32: return "analog set by hand";
    case 0x2000: return "message by reference";
    case 0x8000: return "message";
    default: return "unknown type";
  }
}

std::string Address(int64_t type, int64_t channel, int64_t rtu, int64_t point) {
  // Tests single bits, unlike TypeName, and the TC group first. Type 1 at 3, 1, 5 gives "TC3:1:5",
  // type 2 gives "TT3:1:5", and a message of type 0x8000 has no prefix.
  const char* prefix = (type & (1 | 4 | 8 | 16)) ? "TC" : (type & (2 | 32)) ? "TT" : "";
  return prefix + std::to_string(channel) + ":" + std::to_string(rtu) + ":" + std::to_string(point);
}

// The payload columns after the fixed ones, in the order of the query below.
const char* const kPayloadColumns[] = {
    "value",       "alarm",  "marker",        "reserve_channel", "reserve_rtu", "reserve_point", "source_time",
    "source_msec", "faults", "flags",         "setpoint",        "beyond",      "result",        "manual",
    "scope",       "signal", "message_index", "message_code",    "text1",       "text2",         "operator"};
// The query returns six fixed columns, date_text to point, at indexes 0 to 5, so "value" is at 6.
constexpr int kFirstPayloadColumn = 6;

// Picks the format by column name. The caller has already left out NULL columns, so there is no
// text for a missing value here.
std::string PayloadValue(const TSqliteStatement& s, int column, const std::string& name) {
  if (name == "value") {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s.Double(column));
    return text;
  }
  if (name == "text1" || name == "text2" || name == "operator") return std::string("\"").append(s.Text(column)) + "\"";
  if (name == "marker") {
    char text[16];
    // The mask keeps the low 32 bits, so the text is 10 characters and fits the buffer: 255 prints
    // as 0x000000FF.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(s.Int(column) & 0xFFFFFFFF));
    return text;
  }
  if (name == "source_time") return FormatTelemetryTime(s.Int(column));
  if (name == "result") return std::to_string(s.Int(column)) + (s.Int(column) == 1 ? " (executed)" : " (error code)");
  return std::to_string(s.Int(column));
}

}  // namespace

void ShowEvents(const std::string& path, int64_t from, int64_t to, std::ostream& out) {
  TSqliteDatabase db;
  if (!db.Open(path, SQLITE_OPEN_READONLY)) throw EStoreError(path + ": cannot open the store");
  TSqliteStatement s;
  // Events of the same second are ordered by milliseconds, and those equal in both by id.
  if (!s.Prepare(db.Get(),
                 "SELECT date_text, importance, type, channel, rtu, point, value, alarm, marker, reserve_channel, "
                 "reserve_rtu, reserve_point, source_time, source_msec, faults, flags, setpoint, beyond, result, "
                 "manual, scope, signal, message_index, message_code, text1, text2, operator FROM events "
                 "WHERE utime BETWEEN ?1 AND ?2 ORDER BY utime, msec, id"))
    throw EStoreError("cannot read the store: " + db.Error());
  // Parameters are numbered from 1, result columns from 0.
  s.BindInt(1, from);
  s.BindInt(2, to);
  out << "events " << FormatTelemetryTime(from) << " .. " << FormatTelemetryTime(to) << ":\n";
  int count = 0, rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ++count;
    const int64_t type = s.Int(2);
    out << "  " << s.Text(0) << "  " << TypeName(type) << " (" << type << ")  "
        << Address(type, s.Int(3), s.Int(4), s.Int(5)) << "  importance " << s.Int(1);
    for (int i = 0; i < static_cast<int>(std::size(kPayloadColumns)); ++i) {
      // For example i = 2 is "marker" and reads column 8.
      const int column = kFirstPayloadColumn + i;
      if (!s.IsNull(column)) out << "  " << kPayloadColumns[i] << " " << PayloadValue(s, column, kPayloadColumns[i]);
    }
    out << "\n";
  }
  // Checked before the total is printed, so a list cut short by an error does not end with a
  // count.
  if (rc != SQLITE_DONE) throw EStoreError("cannot read the store: " + db.Error());
  out << "  " << count << (count == 1 ? " event\n" : " events\n");
}

}  // namespace nuv2xls
