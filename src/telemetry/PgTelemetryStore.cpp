/*
 * Turns questions about points, archives, events and messages into SQL on one schema and converts
 * the text results into the store's types. LoadTables comes first: it checks that the schema is a
 * readable store and fills the archive steps, error texts and server time, which later calls
 * answer from memory. Other calls go through Query, which fills in the schema name and binds the
 * numbers as parameters. Setpoint names, class texts and alarms also pass through lookups_, which
 * spares repeated queries during a report.
 */
#include "telemetry/PgTelemetryStore.h"

#include <array>

#include "telemetry/PgTelemetrySchema.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

// EventsOf reads these columns by position, 0 for id up to 28 for operator. A column added or
// moved here must be moved there too.
constexpr const char* kEventColumns =
    "id, date_text, importance, type, channel, rtu, point, raw, value, alarm, marker, reserve_channel, "
    "reserve_rtu, reserve_point, source_time, source_msec, faults, flags, setpoint, beyond, result, manual, "
    "scope, signal, message_index, message_code, text1, text2, operator";

// Keeps NULL apart from a stored 0.
std::optional<int64_t> IntAt(const TPgResult& r, int row, int column) {
  if (r.IsNull(row, column)) return std::nullopt;
  return r.Int(row, column);
}

std::optional<double> DoubleAt(const TPgResult& r, int row, int column) {
  if (r.IsNull(row, column)) return std::nullopt;
  return r.Double(row, column);
}

// Copies the text so that it can outlive the result it is read from.
std::optional<std::string> TextAt(const TPgResult& r, int row, int column) {
  if (r.IsNull(row, column)) return std::nullopt;
  return std::string(r.Text(row, column));
}

// bytea in its hex output form "\x0a1b..." to bytes.
std::string BytesAt(const TPgResult& r, int row, int column) {
  std::string_view t = r.Text(row, column);
  std::string out;
  // Text without the "\x" prefix gives no bytes. "\x0a1b" gives two: 0 and 10 make 0x0A, 1 and 11
  // make 0x1B.
  if (t.size() < 2 || t[0] != '\\' || t[1] != 'x') return out;
  // OR with 0x20 turns "A" into "a", so both cases of a digit give 10. The input is taken to be
  // hex and is not checked.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 2; i + 1 < t.size(); i += 2) out += static_cast<char>(nibble(t[i]) << 4 | nibble(t[i + 1]));
  return out;
}

}  // namespace

// The connection is held by reference and must outlive the store; the link keeps both in one
// TSession. The schema name must come already quoted, since it is pasted into SQL as it stands.
TPgTelemetryStore::TPgTelemetryStore(TPgConnection& connection, std::string quotedSchema)
    : db_(connection), schema_(std::move(quotedSchema)) {}

// An identifier cannot be bound as a parameter, so the schema name has to be put into the text.
std::string TPgTelemetryStore::Sql(const char* sql) const { return PgSchemaSql(sql, schema_); }

TPgResult TPgTelemetryStore::Query(const char* sql, std::initializer_list<int64_t> params) {
  std::vector<std::string> texts;
  texts.reserve(params.size());
  for (int64_t p : params) texts.push_back(std::to_string(p));
  // Pointers are taken only once texts is complete. Short strings may keep their characters inside
  // the object, so a vector that grew would leave earlier pointers dangling.
  std::vector<const char*> values;
  for (const std::string& t : texts) values.push_back(t.c_str());
  return db_.Exec(Sql(sql).c_str(), values);
}

// Gives nullopt both for a missing row and for a NULL in the first column; callers cannot tell
// them apart.
std::optional<std::string> TPgTelemetryStore::OneText(const char* sql, std::initializer_list<int64_t> params) {
  TPgResult r = Query(sql, params);
  if (r.Rows() == 0) return std::nullopt;
  return TextAt(r, 0, 0);
}

void TPgTelemetryStore::LoadTables() {
  // to_regclass returns NULL for a missing table where a plain SELECT would fail, so a missing
  // store gets its own message.
  TPgResult exists = db_.Exec("SELECT to_regclass($1) IS NOT NULL", {Sql("{s}.meta").c_str()});
  if (exists.Rows() != 1 || exists.Text(0, 0) != "t")
    throw ETelemetryError("В базе телеметрии нет хранилища этого сервера (схемы " + schema_ + ")");
  std::optional<std::string> format, version;
  // Cleared first, so that a store without a server_time row does not keep the value of an earlier
  // load.
  serverTime_.reset();
  TPgResult meta = Query("SELECT key, value FROM {s}.meta", {});
  for (int i = 0; i < meta.Rows(); ++i) {
    std::string_view key = meta.Text(i, 0);
    if (key == "format") format = std::string(meta.Text(i, 1));
    if (key == "version") version = std::string(meta.Text(i, 1));
    if (key == "server_time") serverTime_ = meta.Int(i, 1);
  }
  // An empty optional differs from any string, so a missing mark is refused like a wrong one. The
  // same holds for version, shown as "?" when absent.
  if (format != kStoreFormatName)
    throw ETelemetryError("Схема " + schema_ + " базы телеметрии не является хранилищем nuv2xls");
  if (version != std::to_string(kStoreFormatVersion))
    throw ETelemetryError("Хранилище телеметрии " + schema_ + " версии " + version.value_or("?") +
                          ", программа читает версию " + std::to_string(kStoreFormatVersion));
  // The tables are loaded on connecting and again for each report. Without clearing, rows deleted
  // meanwhile would live on in the maps.
  archiveSteps_.clear();
  TPgResult archives = Query("SELECT number, step FROM {s}.archives", {});
  for (int i = 0; i < archives.Rows(); ++i) archiveSteps_[static_cast<int>(archives.Int(i, 0))] = archives.Int(i, 1);
  tcErrors_.clear();
  TPgResult errors = Query("SELECT code, text FROM {s}.tc_errors", {});
  for (int i = 0; i < errors.Rows(); ++i)
    tcErrors_[static_cast<int>(errors.Int(i, 0))] = std::string(errors.Text(i, 1));
}

std::optional<TStoredValue> TPgTelemetryStore::Current(int kind, int channel, int rtu, int point) {
  TPgResult r =
      Query("SELECT value, value2 FROM {s}.points WHERE kind = $1 AND channel = $2 AND rtu = $3 AND point = $4",
            {kind, channel, rtu, point});
  // No row means the point is not stored; a row with NULLs still gives a TStoredValue with empty
  // parts.
  if (r.Rows() == 0) return std::nullopt;
  return TStoredValue{DoubleAt(r, 0, 0), DoubleAt(r, 0, 1)};
}

std::optional<int64_t> TPgTelemetryStore::ArchiveStep(int archive) const {
  auto it = archiveSteps_.find(archive);
  if (it == archiveSteps_.end()) return std::nullopt;
  return it->second;
}

std::optional<TStoredValue> TPgTelemetryStore::Archived(int kind, int channel, int rtu, int point, int archive,
                                                        int64_t t) {
  std::optional<int64_t> step = ArchiveStep(archive);
  // An archive number that LoadTables did not find has no step, so no query is sent.
  if (!step) return std::nullopt;
  // Takes the newest value in the one step that ends at t: the start is excluded, the end
  // included. With t = 7200 and a step of 1800, utime 5401 to 7200 qualifies and 5400 does not.
  TPgResult r = Query(
      "SELECT value, value2 FROM {s}.archive_values WHERE kind = $1 AND channel = $2 AND rtu = $3 AND point = $4 "
      "AND archive = $5 AND utime <= $6 AND utime > $7 ORDER BY utime DESC LIMIT 1",
      {kind, channel, rtu, point, archive, t, t - *step});
  if (r.Rows() == 0) return std::nullopt;
  return TStoredValue{DoubleAt(r, 0, 0), DoubleAt(r, 0, 1)};
}

std::vector<TArchiveRow> TPgTelemetryStore::ArchiveRange(int kind, int channel, int rtu, int point, int archive,
                                                         int64_t after, int64_t upTo) {
  // The lower bound is excluded and the upper included, so adjoining ranges share no row: utime
  // 3600 falls in (0, 3600] and not in (3600, 7200].
  TPgResult r = Query(
      "SELECT utime, value, value2 FROM {s}.archive_values WHERE kind = $1 AND channel = $2 AND rtu = $3 "
      "AND point = $4 AND archive = $5 AND utime > $6 AND utime <= $7 ORDER BY utime",
      {kind, channel, rtu, point, archive, after, upTo});
  std::vector<TArchiveRow> rows(static_cast<size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) rows[i] = {r.Int(i, 0), DoubleAt(r, i, 1), DoubleAt(r, i, 2)};
  return rows;
}

std::optional<std::string> TPgTelemetryStore::Name(int kind, int channel, int rtu, int point) {
  return OneText("SELECT name FROM {s}.points WHERE kind = $1 AND channel = $2 AND rtu = $3 AND point = $4",
                 {kind, channel, rtu, point});
}

std::optional<std::string> TPgTelemetryStore::Properties(int kind, int channel, int rtu, int point) {
  return OneText("SELECT properties FROM {s}.points WHERE kind = $1 AND channel = $2 AND rtu = $3 AND point = $4",
                 {kind, channel, rtu, point});
}

std::optional<std::string> TPgTelemetryStore::SetpointName(int channel, int rtu, int point, int setpoint) {
  // The key must hold each value the query depends on. With one left out, a remembered answer
  // would be given for a different setpoint.
  return lookups_.Remembered(lookups_.Setpoints, {channel, rtu, point, setpoint}, [&] {
    return OneText("SELECT name FROM {s}.setpoints WHERE channel = $1 AND rtu = $2 AND point = $3 AND setpoint = $4",
                   {channel, rtu, point, setpoint});
  });
}

std::optional<std::string> TPgTelemetryStore::ClassText(int number) {
  return lookups_.Remembered(lookups_.Classes, {number},
                             [&] { return OneText("SELECT text FROM {s}.classes WHERE number = $1", {number}); });
}

std::optional<std::string> TPgTelemetryStore::PointClassText(int channel, int rtu, int point) {
  return lookups_.Remembered(lookups_.PointClasses, {channel, rtu, point}, [&] {
    // The inner join yields no row when the point is missing or its class number has no row in
    // classes; both give nullopt.
    return OneText(
        "SELECT c.text FROM {s}.points p JOIN {s}.classes c ON c.number = p.class "
        "WHERE p.kind = 32768 AND p.channel = $1 AND p.rtu = $2 AND p.point = $3",
        {channel, rtu, point});
  });
}

namespace {

// The events of a result whose columns are kEventColumns.
std::vector<TStoredEvent> EventsOf(const TPgResult& r) {
  std::vector<TStoredEvent> out(static_cast<size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) {
    TStoredEvent& e = out[i];
    e.Id = r.Int(i, 0);
    e.DateText = std::string(r.Text(i, 1));
    e.Importance = static_cast<uint16_t>(r.Int(i, 2));
    e.Type = static_cast<uint16_t>(r.Int(i, 3));
    e.Channel = static_cast<uint16_t>(r.Int(i, 4));
    e.Rtu = static_cast<uint16_t>(r.Int(i, 5));
    e.Point = static_cast<uint16_t>(r.Int(i, 6));
    TEventFields& f = e.Fields;
    // NULL leaves Raw untouched, while an empty bytea, sent as "\x", sets it to an empty string.
    if (!r.IsNull(i, 7)) f.Raw = BytesAt(r, i, 7);
    f.Value = DoubleAt(r, i, 8);
    // The order repeats columns 9 to 25 of kEventColumns: k = 0 fills Alarm from column 9, k = 16
    // fills MessageCode from column 25. A field out of place here would silently take its
    // neighbour's value.
    std::optional<int64_t>* ints[] = {&f.Alarm,        &f.Marker,     &f.ReserveChannel, &f.ReserveRtu, &f.ReservePoint,
                                      &f.SourceTime,   &f.SourceMSec, &f.Faults,         &f.Flags,      &f.Setpoint,
                                      &f.Beyond,       &f.Result,     &f.Manual,         &f.Scope,      &f.Signal,
                                      &f.MessageIndex, &f.MessageCode};
    for (size_t k = 0; k < std::size(ints); ++k) *ints[k] = IntAt(r, i, 9 + static_cast<int>(k));
    f.Text1 = TextAt(r, i, 26);
    f.Text2 = TextAt(r, i, 27);
    f.Operator = TextAt(r, i, 28);
  }
  return out;
}

}  // namespace

std::vector<TStoredEvent> TPgTelemetryStore::Events(int64_t from, int64_t to, uint16_t mask, int64_t afterId,
                                                    int limit) {
  // Pages through events in time order. With afterId 0 it starts at the beginning; otherwise it
  // goes on after that event by (utime, msec, id). After event 7 at 100 s, 0 ms comes event 3 at
  // 100 s, 500 ms, though its id is smaller. If afterId names no event, the comparison is NULL and
  // no rows return. The mask keeps types sharing a bit with it: type 8 passes mask 12 but not mask
  // 3.
  const std::string sql = std::string("SELECT ") + kEventColumns +
                          " FROM {s}.events WHERE utime BETWEEN $1 AND $2 AND (type & $3) != 0 AND ($4::bigint = 0 OR "
                          "(utime, msec, id) > (SELECT utime, msec, id FROM {s}.events WHERE id = $4::bigint)) "
                          "ORDER BY utime, msec, id LIMIT $5";
  return EventsOf(Query(sql.c_str(), {from, to, mask, afterId, limit}));
}

std::vector<TStoredEvent> TPgTelemetryStore::EventsArrived(int64_t from, int64_t to, uint16_t mask, int64_t afterId,
                                                           int limit) {
  // Ordering by id also finds events stored late with an earlier utime, which paging by time would
  // have passed. Here afterId is only compared, so it need not name an existing event.
  const std::string sql = std::string("SELECT ") + kEventColumns +
                          " FROM {s}.events WHERE id > $4 AND utime BETWEEN $1 AND $2 AND (type & $3) != 0 "
                          "ORDER BY id LIMIT $5";
  return EventsOf(Query(sql.c_str(), {from, to, mask, afterId, limit}));
}

int64_t TPgTelemetryStore::LastEventId() {
  // MAX over an empty table gives one row holding NULL, which COALESCE turns into 0.
  TPgResult r = Query("SELECT COALESCE(MAX(id), 0) FROM {s}.events", {});
  return r.Rows() > 0 ? r.Int(0, 0) : 0;
}

std::optional<TStoredMessage> TPgTelemetryStore::Message(uint32_t index) {
  // The unsigned index is widened to 64 bits before it becomes text, so values above 2147483647 do
  // not turn negative.
  TPgResult r = Query("SELECT kind, code, text1, text2 FROM {s}.messages WHERE idx = $1", {index});
  if (r.Rows() == 0) return std::nullopt;
  return TStoredMessage{static_cast<uint16_t>(r.Int(0, 0)), static_cast<uint32_t>(r.Int(0, 1)),
                        std::string(r.Text(0, 2)), std::string(r.Text(0, 3))};
}

std::optional<TStoredAlarm> TPgTelemetryStore::FindAlarm(uint32_t address, uint32_t keyFrom, uint32_t keyTo) {
  // Both key bounds are included and the lowest matching key wins: with keys 5 and 9, the range 4
  // to 10 gives 5.
  return lookups_.Remembered(lookups_.Alarms, {address, keyFrom, keyTo}, [&]() -> std::optional<TStoredAlarm> {
    TPgResult r = Query(
        "SELECT address, setpoint_key, name FROM {s}.alarms WHERE address = $1 AND setpoint_key BETWEEN $2 AND $3 "
        "ORDER BY setpoint_key LIMIT 1",
        {address, keyFrom, keyTo});
    if (r.Rows() == 0) return std::nullopt;
    return TStoredAlarm{static_cast<uint32_t>(r.Int(0, 0)), static_cast<uint32_t>(r.Int(0, 1)),
                        std::string(r.Text(0, 2))};
  });
}

// The pointer leads into tcErrors_ and dies when LoadTables next clears the map, so text needed
// beyond that must be copied. An unknown code gives nullptr.
const std::string* TPgTelemetryStore::TcErrorText(uint8_t code) const {
  auto it = tcErrors_.find(code);
  return it == tcErrors_.end() ? nullptr : &it->second;
}

}  // namespace nuv2xls
