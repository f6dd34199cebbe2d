/*
 * Keeps telemetry stores in PostgreSQL, one schema per server name, and offers the commands on
 * them through a table of functions returned by the C entry point at the end. Each command opens
 * its own TPgStoreSession, which connects and tells a store of this program from a foreign schema.
 * Imported and demo rows are first written to a temporary SQLite store and then sent with COPY
 * inside a transaction, so a failure leaves the schema as it was. Showing a store goes the other
 * way, from PostgreSQL into a temporary SQLite file.
 */
#include "PgStore.h"
#include "PgStoreCommands.h"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <map>

#include "StoreImport.h"
#include "StoreShow.h"
#include "StoreWriter.h"
#include "platform/Encoding.h"
#include "telemetry/PgConnection.h"
#include "telemetry/PgTelemetryLink.h"
#include "telemetry/PgTelemetrySchema.h"
#include "telemetry/TelemetrySetting.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

namespace {

// A temporary embedded store, removed with its folder.
class TStagingStore {
 public:
  // mkdtemp replaces the six X's in place and creates the folder, so two runs at once get separate
  // stores. The pattern must therefore be a writable string.
  TStagingStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-stage-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw EStoreError("cannot make a temporary folder");
    folder_ = pattern;
  }
  // Uses the error_code overload because a destructor may run while another exception is on its
  // way, and a failed removal must not throw. Writers on the file have to be declared after this
  // object, so that they are destroyed first.
  ~TStagingStore() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Path() const { return folder_ + "/stage.db"; }

 private:
  std::string folder_;
};

// Says which table an import fills and how. Columns serves as the SQLite select list and as the
// PostgreSQL column list, so the names must exist on both sides; Conflict is the text that follows
// ON CONFLICT.
struct TTablePlan {
  const char* Table;
  const char* Columns;
  const char* Conflict;  // nullptr: plain rows, a key already there fails the import
};

// What an import of each kind changes, as the embedded store's writer changes it.
const std::map<std::string, TTablePlan>& ImportPlans() {
  // "points" and "values" go to the same table with different update lists: importing names leaves
  // the current values alone, and importing values leaves name, properties and class alone.
  static const std::map<std::string, TTablePlan> plans = {
      {"points",
       {"points", "kind, channel, rtu, point, name, properties, class",
        "(kind, channel, rtu, point) DO UPDATE SET name = excluded.name, properties = excluded.properties, "
        "class = excluded.class"}},
      {"values",
       {"points", "kind, channel, rtu, point, value, value2",
        "(kind, channel, rtu, point) DO UPDATE SET value = excluded.value, value2 = excluded.value2"}},
      {"archive-defs",
       {"archives", "number, step, name", "(number) DO UPDATE SET step = excluded.step, name = excluded.name"}},
      {"archives", {"archive_values", "kind, channel, rtu, point, archive, utime, value, value2", nullptr}},
      {"classes", {"classes", "number, text", "(number) DO UPDATE SET text = excluded.text"}},
      {"setpoints",
       {"setpoints", "channel, rtu, point, setpoint, name",
        "(channel, rtu, point, setpoint) DO UPDATE SET name = excluded.name"}},
      {"alarms",
       {"alarms", "address, setpoint_key, name", "(address, setpoint_key) DO UPDATE SET name = excluded.name"}},
      {"tc-errors", {"tc_errors", "code, text", "(code) DO UPDATE SET text = excluded.text"}},
      {"messages",
       {"messages", "idx, kind, code, text1, text2",
        "(idx) DO UPDATE SET kind = excluded.kind, code = excluded.code, text1 = excluded.text1, "
        "text2 = excluded.text2"}},
      {"events",
       {"events",
        "utime, msec, date_text, importance, type, channel, rtu, point, raw, value, alarm, marker, "
        "reserve_channel, reserve_rtu, reserve_point, source_time, source_msec, faults, flags, setpoint, beyond, "
        "result, manual, scope, signal, message_index, message_code, text1, text2, operator",
        nullptr}},
  };
  return plans;
}

// One value of an SQLite row in COPY's text format.
void AppendCopyValue(std::string& line, const TSqliteStatement& s, int column) {
  // An unescaped \N is COPY's mark for null. A text that really holds these two characters comes
  // out as \\N through the escaping below, so the two stay distinct.
  if (s.IsNull(column)) {
    line += "\\N";
    return;
  }
  switch (s.Type(column)) {
    case SQLITE_INTEGER: line += std::to_string(s.Int(column)); return;
    case SQLITE_FLOAT: {
      char buffer[32];
      // Seventeen significant digits are enough to read back exactly the same double: 0.1 is sent
      // as 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", s.Double(column));
      line += buffer;
      return;
    }
    case SQLITE_BLOB: {
      static const char* hex = "0123456789abcdef";
      // This writes two backslashes and an x. COPY reduces the pair to one, and PostgreSQL then
      // reads \x as the start of hexadecimal bytea: the bytes 0A FF are sent as \\x0aff.
      line += "\\\\x";
      for (unsigned char c : s.Blob(column)) {
        line += hex[c >> 4];
        line += hex[c & 15];
      }
      return;
    }
    default:
      // A tab separates columns and a line feed ends the row, so both are escaped within a text,
      // as are the carriage return and the backslash itself.
      for (char c : s.Text(column)) {
        switch (c) {
          case '\\': line += "\\\\"; break;
          case '\t': line += "\\t"; break;
          case '\n': line += "\\n"; break;
          case '\r': line += "\\r"; break;
          default: line += c;
        }
      }
  }
}

// One connection bound to one server's schema. Statements write the schema as {s} and pass through
// Sql, which puts in the quoted name; Exec turns telemetry errors into EStoreError with the
// store's name in front.
class TPgStoreSession {
 public:
  explicit TPgStoreSession(const std::string& server) {
    std::optional<std::string> connection = PostgresConnectionText(TelemetrySetting());
    if (!connection)
      throw EStoreError(std::string("a pg: store needs ") + kTelemetrySettingName + " naming a PostgreSQL database");
    std::vector<std::string> keywords, values;
    std::string error;
    if (!TPgTelemetryLink::ConnectParameters(*connection, ".", keywords, values, error)) throw EStoreError(error);
    if (!db_.Open(keywords, values)) throw EStoreError("cannot connect to PostgreSQL: " + db_.Error());
    // One day, 86,400,000 ms, which still fits a 32-bit int.
    db_.SetDeadlineMs(24 * 3600 * 1000);
    // The quoted form is for SQL text only. The plain name is kept beside it for query parameters
    // and messages, where quotes would be taken as part of the name.
    schema_ = db_.QuoteIdentifier(server);
    server_ = server;
  }

  TPgConnection& Db() { return db_; }
  std::string Sql(const char* sql) const { return PgSchemaSql(sql, schema_); }
  void Exec(const std::string& sql, const std::vector<const char*>& params = {}) {
    try {
      db_.Exec(sql.c_str(), params);
    } catch (const ETelemetryError& e) {
      throw EStoreError("pg:" + server_ + ": " + e.what());
    }
  }
  // What the server's schema holds now: nothing, a store of this program
  // (its meta table says so), or anything else, which the tool never touches.
  enum class TSchema { Missing, Store, Foreign };
  // Goes from the cheapest question to the most specific: is there such a schema, has it a meta
  // table, does that table carry this program's format name. Only a yes to all three gives Store;
  // an existing schema without tables is Foreign, not Missing.
  TSchema Schema() {
    TPgResult named = db_.Exec("SELECT 1 FROM pg_namespace WHERE nspname = $1", {server_.c_str()});
    if (named.Rows() == 0) return TSchema::Missing;
    // to_regclass yields null for a table that does not exist, where a plain cast to regclass
    // would raise an error.
    TPgResult meta = db_.Exec("SELECT to_regclass($1) IS NOT NULL", {Sql("{s}.meta").c_str()});
    if (meta.Rows() != 1 || meta.Text(0, 0) != "t") return TSchema::Foreign;
    try {
      TPgResult format =
          db_.Exec(Sql("SELECT value = $1 FROM {s}.meta WHERE key = 'format'").c_str(), {kStoreFormatName});
      return format.Rows() == 1 && format.Text(0, 0) == "t" ? TSchema::Store : TSchema::Foreign;
    } catch (const ETelemetryError&) {
      // Inside a transaction the failed query has also aborted it, so a caller there can only roll
      // back, which is what throwing ForeignSchema from LockStore leads to.
      return TSchema::Foreign;  // a meta table of another layout
    }
  }
  void RequireStore() {
    const TSchema schema = Schema();
    if (schema == TSchema::Missing) throw EStoreError("pg:" + server_ + ": no such store");
    if (schema == TSchema::Foreign) throw ForeignSchema();
  }
  // Within a transaction: the store, held until it ends, still the program's.
  void LockStore() {
    // The schema was examined before the transaction began and may have changed since, so it is
    // examined again once the lock is held. This mode keeps out readers of meta too, until commit
    // or rollback.
    Exec(Sql("LOCK TABLE {s}.meta IN ACCESS EXCLUSIVE MODE"));
    if (Schema() != TSchema::Store) throw ForeignSchema();
  }
  // The store's own tables, then its schema; anything else in the schema, or
  // depending on the store's tables, stays and fails the replacement.
  void DropStore() {
    // All tables go into a single DROP, because RESTRICT lets tables that refer to one another go
    // together but would refuse them one at a time. When the schema itself cannot be dropped, the
    // caller's rollback brings the tables back.
    std::string tables;
    for (const char* const* t = PgTelemetryTables(); *t; ++t) tables += (tables.empty() ? "" : ", ") + Sql("{s}.") + *t;
    try {
      db_.Exec(("DROP TABLE IF EXISTS " + tables + " RESTRICT").c_str());
      db_.Exec(Sql("DROP SCHEMA {s} RESTRICT").c_str());
    } catch (const ETelemetryError& e) {
      throw EStoreError("pg:" + server_ + ": the schema holds more than the store, or other objects depend on it; " +
                        "nothing was replaced: " + e.what());
    }
  }
  EStoreError ForeignSchema() const {
    return EStoreError("pg:" + server_ + ": the schema \"" + server_ +
                       "\" holds no telemetry store of this program (its meta table does not say so); "
                       "it is left as it is");
  }
  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }
  void Rollback() { db_.Execute("ROLLBACK"); }

  // Sends the rows of an SQLite query with COPY into target(columns); returns the row count.
  int Copy(TSqliteDatabase& from, const std::string& select, const std::string& target, const char* columns) {
    TSqliteStatement s;
    // Prepared before COPY is started, so a query that fails here does not leave the connection
    // waiting for copy data.
    if (!s.Prepare(from.Get(), select.c_str())) throw EStoreError("cannot read the staged rows: " + from.Error());
    Exec("COPY " + target + "(" + columns + ") FROM STDIN");
    PGconn* c = db_.Get();
    int rows = 0;
    std::string line;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      line.clear();
      for (int i = 0; i < s.ColumnCount(); ++i) {
        if (i) line += '\t';
        AppendCopyValue(line, s, i);
      }
      line += '\n';
      if (PQputCopyData(c, line.data(), static_cast<int>(line.size())) != 1) break;
      ++rows;
    }
    // A null message completes the COPY, any other text makes the server fail it. rc is
    // SQLITE_DONE only after the last row was read; a read error, or a send that broke the loop
    // with rc still SQLITE_ROW, cancels the whole COPY, so no partial table is accepted.
    PQputCopyEnd(c, rc == SQLITE_DONE ? nullptr : "staged rows unreadable");
    std::string error;
    // libpq takes no new command until PQgetResult has returned null, so the results are read to
    // the end even after a failure. The first error is kept for the exception.
    while (PGresult* r = PQgetResult(c)) {
      if (PQresultStatus(r) != PGRES_COMMAND_OK && error.empty()) error = StatementError(r);
      PQclear(r);
    }
    if (!error.empty()) throw EStoreError("pg:" + server_ + ": " + error);
    return rows;
  }

 private:
  TPgConnection db_;
  std::string schema_, server_;
};

// Without an order the rows come as SQLite delivers them; ImportPgCsv gives one for events, where
// it matters.
std::string SelectOf(const char* columns, const char* table, const char* order = nullptr) {
  return std::string("SELECT ") + columns + " FROM " + table + (order ? std::string(" ORDER BY ") + order : "");
}

}  // namespace

namespace pgstore {

// Creates only where no schema of that name exists: an existing store and a foreign schema are
// both refused. Schema and tables come in one transaction, so other sessions see either nothing or
// the complete store.
void CreatePgStore(const std::string& server) {
  TPgStoreSession pg(server);
  switch (pg.Schema()) {
    case TPgStoreSession::TSchema::Missing: break;
    case TPgStoreSession::TSchema::Store: throw EStoreError("pg:" + server + ": the store exists already");
    case TPgStoreSession::TSchema::Foreign: throw pg.ForeignSchema();
  }
  pg.Begin();
  pg.Exec(PgTelemetrySchemaSql(pg.Sql("{s}")));
  pg.Commit();
}

// Runs the CSV through the import for SQLite files on a temporary store, then moves the staged
// rows over. A bad CSV thus fails before the transaction on the server begins. The count returned
// is the one ImportCsv reports, not the number of rows changed in PostgreSQL.
int ImportPgCsv(const std::string& server, const std::string& kind, const std::string& csvPath, std::ostream& notes) {
  auto plan = ImportPlans().find(kind);
  if (plan == ImportPlans().end()) throw EStoreError("unknown kind of CSV file: " + kind);
  TPgStoreSession pg(server);
  pg.RequireStore();
  TStagingStore stage;
  TStoreWriter::Create(stage.Path());
  {
    // The archives the store defines, so that archive rows are checked against them.
    TStoreWriter w(stage.Path());
    TPgResult defs = pg.Db().Exec(pg.Sql("SELECT number, step, name FROM {s}.archives").c_str());
    for (int i = 0; i < defs.Rows(); ++i)
      w.UpsertArchiveDef(static_cast<int>(defs.Int(i, 0)), defs.Int(i, 1), std::string(defs.Text(i, 2)));
  }
  const int rows = ImportCsv(stage.Path(), kind, csvPath, notes);
  // Declared after stage, so it is destroyed before the folder that holds its file is removed.
  TStoreWriter staged(stage.Path());
  const TTablePlan& p = plan->second;
  const std::string target = pg.Sql("{s}.") + p.Table;
  pg.Begin();
  try {
    if (p.Conflict) {
      // COPY cannot update rows that exist already, so they go into a temporary table first and
      // INSERT ... ON CONFLICT merges them. WITH NO DATA takes over just the column names and
      // types, and ON COMMIT DROP removes the table with the transaction.
      pg.Exec("CREATE TEMP TABLE stage ON COMMIT DROP AS SELECT " + std::string(p.Columns) + " FROM " + target +
              " WITH NO DATA");
      pg.Copy(staged.Database(), SelectOf(p.Columns, p.Table), "stage", p.Columns);
      pg.Exec("INSERT INTO " + target + "(" + p.Columns + ") SELECT " + p.Columns + " FROM stage ON CONFLICT " +
              p.Conflict);
    } else {
      // Plain rows go straight into the target, where a key already present fails the import. The
      // events list leaves out id, so the server numbers them on arrival; sending them in the
      // order of their staged ids keeps that order.
      pg.Copy(staged.Database(), SelectOf(p.Columns, p.Table, kind == "events" ? "id" : nullptr), target, p.Columns);
    }
    pg.Commit();
  } catch (...) {
    pg.Rollback();
    throw;
  }
  return rows;
}

void BuildPgDemoStore(const std::string& server, const TDemoRange& range, std::ostream& log) {
  {
    // Refused before the rows are made, not after.
    TPgStoreSession pg(server);
    if (pg.Schema() == TPgStoreSession::TSchema::Foreign) throw pg.ForeignSchema();
  }
  TStagingStore stage;
  BuildDemoStore(stage.Path(), range, log);
  ReplacePgStore(server, stage.Path());
}

// Swaps in the SQLite store at path as the server's whole content. Dropping the old tables,
// creating new ones and copying all share one transaction, so any exception puts the old store
// back.
void ReplacePgStore(const std::string& server, const std::string& path) {
  TStoreWriter staged(path);
  TPgStoreSession pg(server);
  const TPgStoreSession::TSchema before = pg.Schema();
  if (before == TPgStoreSession::TSchema::Foreign) throw pg.ForeignSchema();
  pg.Begin();
  try {
    // The old store gives way to the new one in the same transaction: its
    // own tables only, and its schema when nothing else is left in it.
    if (before == TPgStoreSession::TSchema::Store) {
      pg.LockStore();
      pg.DropStore();
    }
    pg.Exec(PgTelemetrySchemaSql(pg.Sql("{s}")));
    // The rows are copied without a conflict clause, so these two tables are emptied first: a row
    // already there under the same key would fail the COPY.
    pg.Exec(pg.Sql("DELETE FROM {s}.meta; DELETE FROM {s}.archives"));
    for (const char* const* t = PgTelemetryTables(); *t; ++t) {
      const std::string table = *t;
      const char* columns = table == "events" ? "id, " : "";
      std::string list;
      // Here, unlike in an import, the ids of the events are carried over. For the other tables
      // the server is asked for the column names in table order, and that one list is used for
      // both the SQLite select and the COPY.
      if (table == "events") {
        list = std::string(columns) + ImportPlans().at("events").Columns;
      } else {
        TPgResult names = pg.Db().Exec(
            "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute "
            "WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped",
            {pg.Sql(("{s}." + table).c_str()).c_str()});
        list = std::string(names.Text(0, 0));
      }
      pg.Copy(staged.Database(), SelectOf(list.c_str(), table.c_str()), pg.Sql("{s}.") + table, list.c_str());
    }
    // Rows copied with their own ids do not advance the sequence. With false as last argument the
    // given number is the next one handed out: after a highest id of 41 it is 42, and for an empty
    // table it is 1.
    pg.Exec(
        pg.Sql("SELECT setval(pg_get_serial_sequence('{s}.events', 'id'), coalesce(max(id), 0) + 1, false) "
               "FROM {s}.events"));
    pg.Commit();
  } catch (...) {
    pg.Rollback();
    throw;
  }
}

// Copies each table into a temporary SQLite store and lets ShowStore report on that, under the
// name pg:SERVER instead of the file's path.
void ShowPgStore(const std::string& server, std::ostream& out) {
  TPgStoreSession pg(server);
  pg.RequireStore();
  // The same report as for a file: the rows are read into a temporary one.
  TStagingStore stage;
  TStoreWriter::Create(stage.Path());
  {
    TStoreWriter w(stage.Path());
    TSqliteDatabase& db = w.Database();
    // Clears the rows a new store may start with, so that they neither mix nor collide with those
    // read from the server, then opens one transaction for all the inserts.
    db.Execute("DELETE FROM meta; DELETE FROM archives; BEGIN");
    for (const char* const* t = PgTelemetryTables(); *t; ++t) {
      TPgResult rows = pg.Db().Exec(pg.Sql(("SELECT * FROM {s}." + std::string(*t)).c_str()).c_str());
      if (rows.Rows() == 0) continue;
      const int columns = rows.Columns();
      // The insert names no columns and the select above takes all of them, so values are matched
      // by position: both schemas must declare a table's columns in the same order.
      std::string insert = "INSERT INTO " + std::string(*t) + " VALUES(";
      for (int c = 0; c < columns; ++c) insert += c ? ", ?" : "?";
      insert += ")";
      TSqliteStatement s;
      if (!s.Prepare(db.Get(), insert.c_str())) throw EStoreError("cannot stage " + std::string(*t));
      for (int i = 0; i < rows.Rows(); ++i) {
        for (int c = 0; c < columns; ++c) {
          // Bind parameters count from 1 and result columns from 0, hence c + 1. A null is bound
          // as such, since as text it would be indistinguishable from an empty string.
          if (rows.IsNull(i, c))
            s.BindNull(c + 1);
          else
            s.BindText(c + 1, rows.Text(i, c));
        }
        s.Step();
        s.Reset();
      }
    }
    db.Execute("COMMIT");
  }
  ShowStore(stage.Path(), out, "pg:" + server);
}

// A value is inserted or overwrites the present one; without a value the key is deleted, which
// does nothing when it is not there.
void SetPgServerTime(const std::string& server, const std::optional<std::string>& value) {
  TPgStoreSession pg(server);
  pg.RequireStore();
  if (value)
    pg.Exec(pg.Sql("INSERT INTO {s}.meta VALUES('server_time', $1) ON CONFLICT(key) DO UPDATE SET value = $1"),
            {value->c_str()});
  else
    pg.Exec(pg.Sql("DELETE FROM {s}.meta WHERE key = 'server_time'"));
}

}  // namespace pgstore

}  // namespace nuv2xls

// The entry of the plug-in nuv2xls-store-postgresql.so.
extern "C" __attribute__((visibility("default"))) const nuv2xls::TPgStoreCommands* nuv2xls_store_postgres_commands() {
  using namespace nuv2xls::pgstore;
  // Filled by position, so the order here must follow the members of TPgStoreCommands. Being
  // static, the table outlives the call, and the returned pointer stays good as long as the
  // plug-in is loaded.
  static const nuv2xls::TPgStoreCommands commands{CreatePgStore,   ImportPgCsv,      ShowPgStore,
                                                  SetPgServerTime, BuildPgDemoStore, ReplacePgStore};
  return &commands;
}
