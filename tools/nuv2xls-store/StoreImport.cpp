/*
 * Reads one CSV file row by row and writes it into a store inside a single transaction. ImportCsv
 * picks the importer for the given kind from a table, opens both files and runs it between Begin
 * and Commit. An importer first declares its required and optional columns, then loops over Next,
 * checks and converts the fields of the current row and passes them to the writer. The code after
 * a call of csv.Fail relies on it to throw, for it goes on to use the value just checked. Rows
 * written before such a failure are undone by the rollback in ImportCsv.
 */
#include "StoreImport.h"

#include <functional>
#include <map>
#include <tuple>

#include "CsvFields.h"
#include "RowProgress.h"
#include "StoreWriter.h"
#include "platform/Encoding.h"
#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

namespace {

using TImporter = std::function<void(TCsvReader&, TStoreWriter&, std::ostream&)>;

TStoreAddress Address(const TCsvReader& csv) {
  TCsvAddress a = PointAddress(csv);
  return {a.Channel, a.Rtu, a.Point};
}

// Lines of a multi-line field as CR LF lines.
std::string KeyValueLines(const std::string& text) {
  // CR and LF each end a line, so a CR LF pair yields an empty piece, which is skipped just as a
  // blank line is. "A=1\n\nB=2" becomes "A=1\r\nB=2\r\n": the last line gets its ending even if
  // the field had none.
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) out += text.substr(pos, end - pos) + "\r\n";
    // After a last line without a break this is one past the size, which ends the loop.
    pos = end + 1;
  }
  return out;
}

// A note does not stop the import: the caller still stores the full text. The size is in bytes in
// the encoding the caller measured, and a text exactly as long as the room gives no note.
void NoteIfCut(const TCsvReader& csv, std::ostream& notes, const std::string& what, size_t size, size_t room) {
  if (size > room)
    notes << csv.Path() << ":" << csv.Line() << ": note: " << what << " is longer than " << room
          << " bytes; the link delivers it cut at a character boundary\n";
}

// Each row replaces the name, property text and class of its point together, so a field left empty
// clears what the store held. Current values are left alone; ImportValues sets those.
void ImportPoints(TCsvReader& csv, TStoreWriter& w, std::ostream& notes) {
  csv.RequireColumns({"kind", "channel", "rtu", "point"}, {"name", "reserve", "class", "properties"});
  while (csv.Next()) {
    int kind = KindField(csv, "kind", true);
    TStoreAddress a = Address(csv);
    std::optional<std::string> name = csv.Field("name");
    std::optional<TCsvAddress> reserve = AddressField(csv, "reserve");
    std::optional<int64_t> cls = IntField(csv, "class", 1, 65535);
    if (cls && kind != kStorePointStatus) csv.Fail("only status points (TC) have a class");
    std::string properties;
    // The name is stored twice, in its own column and as a line of the property text. The
    // generated lines come first, those of the "properties" field after them.
    if (name) properties += "Name=" + *name + "\r\n";
    if (reserve)
      properties += "Reserve=" + std::to_string(reserve->Channel) + ":" + std::to_string(reserve->Rtu) + ":" +
                    std::to_string(reserve->Point) + "\r\n";
    if (auto extra = csv.Field("properties")) properties += KeyValueLines(*extra);
    if (name) NoteIfCut(csv, notes, "the name", name->size(), kObjectNameBufferSize - 1);
    // Measured on the joined text, so the generated Name and Reserve lines and the CR LF endings
    // count too.
    NoteIfCut(csv, notes, "the property text", properties.size(), kPropertiesBufferSize - 1);
    // With nothing to say about the point the property text is stored as NULL, not as an empty
    // string.
    w.UpsertPoint(kind, a, name, properties.empty() ? std::nullopt : std::optional(properties), cls);
  }
}

// An empty value is stored as NULL, so a row without values clears the current ones of its point.
void ImportValues(TCsvReader& csv, TStoreWriter& w, std::ostream&) {
  csv.RequireColumns({"kind", "channel", "rtu", "point"}, {"value", "value2"});
  while (csv.Next()) {
    int kind = KindField(csv, "kind", true);
    TStoreAddress a = Address(csv);
    std::optional<double> value = RealField(csv, "value"), value2 = RealField(csv, "value2");
    if (kind == kStorePointStatus) {
      if (value2) csv.Fail("a status has no second value");
      // A status is read again as a whole number in -32768..32767, and this result replaces the
      // real one. An empty field stays empty through the conversion.
      value = IntField(csv, "value", -32768, 32767);
    } else if (kind == kStorePointAnalog && value2) {
      csv.Fail("an analog value has no second value");
    }
    w.SetCurrent(kind, a, value, value2);
  }
}

// An archive has to be defined before values go into it, so the archive-defs file is imported
// first unless the store already has the definition.
void ImportArchives(TCsvReader& csv, TStoreWriter& w, std::ostream&) {
  csv.RequireColumns({"kind", "channel", "rtu", "point", "time"}, {"archive", "value", "value2"});
  // Each point's times in one archive must rise from row to row.
  std::map<std::tuple<int, int, int, int, int>, int64_t> lastTime;
  // Remembers the answer for each archive number, so the store is asked once per number and not
  // once per row. The answer stays valid during the import because this importer defines no
  // archives and the open transaction keeps other writers out.
  std::map<int, bool> defined;
  while (csv.Next()) {
    int kind = KindField(csv, "kind", false);
    TStoreAddress a = Address(csv);
    int archive = static_cast<int>(IntField(csv, "archive", 0, 65535).value_or(kDefaultArchive));
    auto known = defined.find(archive);
    if (known == defined.end()) known = defined.emplace(archive, w.ArchiveDefined(archive)).first;
    if (!known->second) csv.Fail("archive " + std::to_string(archive) + " is not defined");
    std::optional<int64_t> t = TimeField(csv, "time");
    if (!t) csv.Fail("the field \"time\" is empty");
    std::optional<double> value = RealField(csv, "value"), value2 = RealField(csv, "value2");
    if (kind == kStorePointAnalog && value2) csv.Fail("an analog value has no second value");
    // The archive is part of the key, so the same point may have the same time in two archives.
    auto key = std::make_tuple(kind, a.Channel, a.Rtu, a.Point, archive);
    auto it = lastTime.find(key);
    // Rows of different points may be mixed freely; only the order within one key counts. For one
    // key 10:00, 11:00 passes, a following 10:30 is refused as earlier and a second 11:00 as a
    // duplicate.
    if (it != lastTime.end()) {
      if (*t == it->second) csv.Fail("duplicate time " + FormatTelemetryTime(*t) + " for this point and archive");
      if (*t < it->second)
        csv.Fail("time " + FormatTelemetryTime(*t) + " is earlier than the previous row's for this point and archive");
    }
    lastTime[key] = *t;
    // The map knows only this file. A clash with a value stored earlier shows up here, as a false
    // result.
    if (!w.InsertArchive(kind, a, archive, *t, value, value2))
      csv.Fail("the store already holds a value at " + FormatTelemetryTime(*t) + " for this point and archive");
  }
}

// An existing number gets the new step and name, and an empty name is stored as an empty string.
// The upper limit of the step, 31622400 seconds, is 366 days of 86400.
void ImportArchiveDefs(TCsvReader& csv, TStoreWriter& w, std::ostream&) {
  csv.RequireColumns({"number", "step"}, {"name"});
  while (csv.Next())
    w.UpsertArchiveDef(static_cast<int>(RequiredInt(csv, "number", 0, 65535)), RequiredInt(csv, "step", 1, 31622400),
                       csv.Field("name").value_or(""));
}

// Builds the class description as key=value lines. ClassName and ClassNumber are written even when
// the name is empty; the other lines appear only for filled fields. The new text replaces the
// whole old one, so a field left out is not kept from before.
void ImportClasses(TCsvReader& csv, TStoreWriter& w, std::ostream&) {
  csv.RequireColumns({"number"}, {"name", "zero_text", "one_text", "flags", "extra"});
  while (csv.Next()) {
    int number = static_cast<int>(RequiredInt(csv, "number", 1, 65535));
    std::string text =
        "ClassName=" + csv.Field("name").value_or("") + "\r\nClassNumber=" + std::to_string(number) + "\r\n";
    if (auto v = csv.Field("zero_text")) text += "0Txt=" + *v + "\r\n";
    if (auto v = csv.Field("one_text")) text += "1Txt=" + *v + "\r\n";
    if (auto v = IntField(csv, "flags", 0, 0x7FFFFFFF)) text += "ClassFlags=" + std::to_string(*v) + "\r\n";
    if (auto v = csv.Field("extra")) text += KeyValueLines(*v);
    w.UpsertClass(number, text);
  }
}

// The key is the point address with the setpoint number, so a repeated row renames the setpoint
// and the last name stays.
void ImportSetpoints(TCsvReader& csv, TStoreWriter& w, std::ostream& notes) {
  csv.RequireColumns({"channel", "rtu", "point", "setpoint", "name"}, {});
  while (csv.Next()) {
    TStoreAddress a = Address(csv);
    int setpoint = static_cast<int>(RequiredInt(csv, "setpoint", 0, 65535));
    std::string name = csv.Required("name");
    NoteIfCut(csv, notes, "the setpoint name", name.size(), kSetpointNameBufferSize - 1);
    w.UpsertSetpoint(a, setpoint, name);
  }
}

void ImportAlarms(TCsvReader& csv, TStoreWriter& w, std::ostream& notes) {
  csv.RequireColumns({"channel", "rtu", "point", "setpoint", "name"}, {"sub"});
  while (csv.Next()) {
    // The packed address holds the channel in 8 bits and RTU - 1, point - 1 in 8 and 16.
    uint32_t channel = static_cast<uint32_t>(RequiredInt(csv, "channel", 0, 255));
    // The ranges are what keeps the packed parts from running into each other: RTU 256 becomes 255
    // and still fits 8 bits, while 0 would wrap around when 1 is taken off.
    uint32_t rtu = static_cast<uint32_t>(RequiredInt(csv, "rtu", 1, 256));
    uint32_t point = static_cast<uint32_t>(RequiredInt(csv, "point", 1, 65535));
    uint32_t setpoint = static_cast<uint32_t>(RequiredInt(csv, "setpoint", 0, 65535));
    uint32_t sub = static_cast<uint32_t>(IntField(csv, "sub", 0, 65535).value_or(0));
    std::string name = csv.Required("name");
    // Measured after conversion, because a Cyrillic letter takes two bytes in UTF-8 but one in
    // cp866. The store still gets the UTF-8 text.
    NoteIfCut(csv, notes, "the name in cp866", Utf8ToCp866(name).size(), sizeof(TAlarmTableRecord::Name) - 1);
    // Channel 1, RTU 2, point 3 gives 0x01010002; setpoint 5 with sub 7 gives 0x00050007. The
    // parts are unsigned so that a channel from 128 up can be shifted into the top bit.
    w.UpsertAlarm(channel << 24 | (rtu - 1) << 16 | (point - 1), setpoint << 16 | sub, name);
  }
}

void ImportTcErrors(TCsvReader& csv, TStoreWriter& w, std::ostream&) {
  csv.RequireColumns({"code", "text"}, {});
  while (csv.Next()) w.UpsertTcError(static_cast<int>(RequiredInt(csv, "code", 0, 255)), csv.Required("text"));
}

// The index is the key: a repeated one overwrites the kind, code and both texts. A missing kind
// becomes 256 and a missing second text an empty string.
void ImportMessages(TCsvReader& csv, TStoreWriter& w, std::ostream&) {
  csv.RequireColumns({"index", "code", "text1"}, {"kind", "text2"});
  while (csv.Next())
    w.UpsertMessage(static_cast<uint32_t>(RequiredInt(csv, "index", 0, UINT32_MAX)),
                    static_cast<int>(IntField(csv, "kind", 0, 65535).value_or(256)),
                    static_cast<uint32_t>(RequiredInt(csv, "code", 0, UINT32_MAX)), csv.Required("text1"),
                    csv.Field("text2").value_or(""));
}

// Turns pairs of hexadecimal digits into bytes: "0A ff" gives the two bytes 0x0A and 0xFF. An
// empty field gives an empty string, which InsertEvent stores as NULL.
std::string HexBytes(const TCsvReader& csv, const std::string& column) {
  std::optional<std::string> text = csv.Field(column);
  if (!text) return {};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string hex;
  // Spaces may stand anywhere, even inside a pair. Other separators stay in and fail as digits
  // below.
  for (char c : *text)
    if (c != ' ') hex += c;
  // The limit is counted in digits, two per byte. The check for an even count must come before the
  // loop, which reads hex[i + 1] without looking at the size.
  if (hex.size() % 2 != 0 || hex.size() > 2 * kPayloadSize)
    csv.Fail("\"" + column + "\" must be up to " + std::to_string(kPayloadSize) + " bytes in hexadecimal pairs");
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) csv.Fail("\"" + column + "\" is not hexadecimal: " + *text);
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

// The optional columns are accepted with any event type; the type decides only how the value is
// checked. Fields left empty reach the store as NULL, except the importance, which becomes 0.
void ImportEvents(TCsvReader& csv, TStoreWriter& w, std::ostream& notes) {
  csv.RequireColumns({"time", "type", "channel", "rtu", "point"},
                     {"importance", "value",         "alarm",        "marker", "reserve", "source_time", "source_msec",
                      "faults",     "flags",         "setpoint",     "beyond", "result",  "manual",      "scope",
                      "signal",     "message_index", "message_code", "text1",  "text2",   "operator",    "raw"});
  while (csv.Next()) {
    std::string date = csv.Required("time");
    TTelemetryTime t;
    // The date is stored as written next to the parsed time, so its text must also fit DateText
    // with at least one byte to spare.
    if (date.size() >= sizeof(TRawEvent::DateText) || !ParseTelemetryTime(date, t))
      csv.Fail("\"time\" is not a date-time d.m.yyyy h:n:s with an optional .f, .ff or .fff: " + date);
    int type = static_cast<int>(RequiredInt(csv, "type", 1, 65535));
    int importance = static_cast<int>(IntField(csv, "importance", 0, 3).value_or(0));
    TStoreAddress a = Address(csv);
    TEventFields f;
    f.Raw = HexBytes(csv, "raw");
    f.Value = RealField(csv, "value");
    // For these three types the value must be a whole number in 0..255; for other types the real
    // number read above stands.
    bool byteValue = type == kEventStatus || type == kEventControl || type == kEventManualStatus;
    if (byteValue) {
      std::optional<int64_t> v = IntField(csv, "value", 0, 255);
      f.Value = v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    }
    f.Alarm = IntField(csv, "alarm", 0, 255);
    f.Marker = IntField(csv, "marker", 0, UINT32_MAX);
    if (auto r = AddressField(csv, "reserve")) {
      // The reserve address of an event has a narrower range for channel and RTU than AddressField
      // is relied on to check. Its three parts are set together or not at all.
      if (r->Channel > 255 || r->Rtu > 255) csv.Fail("a reserve channel and RTU are 0..255");
      f.ReserveChannel = r->Channel;
      f.ReserveRtu = r->Rtu;
      f.ReservePoint = r->Point;
    }
    f.SourceTime = TimeField(csv, "source_time");
    // The time has to fit 32 unsigned bits, which covers 1970 up to early 2106.
    if (f.SourceTime && (*f.SourceTime < 0 || *f.SourceTime > UINT32_MAX)) csv.Fail("\"source_time\" is out of range");
    f.SourceMSec = IntField(csv, "source_msec", 0, 65535);
    f.Faults = IntField(csv, "faults", 0, 255);
    f.Flags = IntField(csv, "flags", 0, UINT32_MAX);
    f.Setpoint = IntField(csv, "setpoint", 0, 65535);
    f.Beyond = IntField(csv, "beyond", 0, 255);
    f.Result = IntField(csv, "result", 0, 255);
    f.Manual = IntField(csv, "manual", 0, 255);
    f.Scope = IntField(csv, "scope", 0, 65535);
    f.Signal = IntField(csv, "signal", 0, 255);
    f.MessageIndex = IntField(csv, "message_index", 0, UINT32_MAX);
    f.MessageCode = IntField(csv, "message_code", 0, UINT32_MAX);
    f.Text1 = csv.Field("text1");
    f.Text2 = csv.Field("text2");
    f.Operator = csv.Field("operator");
    // Here the full size counts as room; the other texts are compared with one byte less than
    // their buffer.
    if (f.Operator)
      NoteIfCut(csv, notes, "the operator name in cp866", Utf8ToCp866(*f.Operator).size(), kOperatorNameSize);
    w.InsertEvent(t.Unix, t.MSec, date, importance, type, a, f);
  }
}

// The one table that connects a kind to its function; ImportKinds and ImportCsv both read it, so a
// new kind is added here. It is built on first use, and the map keeps the names sorted.
const std::map<std::string, TImporter>& Importers() {
  static const std::map<std::string, TImporter> importers = {
      {"points", ImportPoints},     {"values", ImportValues},
      {"archives", ImportArchives}, {"archive-defs", ImportArchiveDefs},
      {"classes", ImportClasses},   {"setpoints", ImportSetpoints},
      {"alarms", ImportAlarms},     {"tc-errors", ImportTcErrors},
      {"messages", ImportMessages}, {"events", ImportEvents}};
  return importers;
}

}  // namespace

// Taken from the importer table once, so the names come in alphabetical order, "archive-defs"
// before "archives".
const std::vector<std::string>& ImportKinds() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> k;
    for (const auto& [name, importer] : Importers()) k.push_back(name);
    return k;
  }();
  return kinds;
}

int ImportCsv(const std::string& storePath, const std::string& kind, const std::string& csvPath, std::ostream& notes) {
  auto it = Importers().find(kind);
  // The kind is checked before either file is opened.
  if (it == Importers().end()) throw EStoreError("unknown kind of CSV file: " + kind);
  TCsvReader csv(csvPath);
  TStoreWriter writer(storePath);
  // Declared after the writer, so it is destroyed first, while the database it was given still
  // exists.
  TRowProgress progress(writer.Database());
  // Begin stands outside the try block: if it throws, there is no transaction to roll back.
  writer.Begin();
  int rows = 0;
  try {
    it->second(csv, writer, notes);
    rows = csv.Records();
    // Commit is inside the try block, so a failed commit is rolled back as well.
    writer.Commit();
  } catch (...) {
    writer.Rollback();
    // Passes on the original exception. Rollback reports no failure of its own, so it cannot take
    // that one's place.
    throw;
  }
  return rows;
}

}  // namespace nuv2xls
