// Thin owners of an SQLite connection and of prepared statements.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace nuv2xls {

class TSqliteDatabase {
 public:
  TSqliteDatabase() = default;
  ~TSqliteDatabase() { Close(); }
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  // flags as for sqlite3_open_v2; false (and closed) on failure.
  bool Open(const std::string& path, int flags);
  void Close();
  sqlite3* Get() const { return db_; }
  bool IsOpen() const { return db_ != nullptr; }
  // Runs statements without results; false on failure (message in Error()).
  bool Execute(const char* sql);
  // The latest failure's message, also of an Open that failed.
  std::string Error() const;

 private:
  sqlite3* db_ = nullptr;
  std::string openError_;
};

// A prepared statement; every value reaches SQL through a bound parameter.
class TSqliteStatement {
 public:
  TSqliteStatement() = default;
  ~TSqliteStatement() { sqlite3_finalize(stmt_); }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  bool Prepare(sqlite3* db, const char* sql);
  bool IsPrepared() const { return stmt_ != nullptr; }

  // Resets the statement and clears its bindings: ready for new parameters.
  void Reset();
  // Parameters are numbered from 1.
  void BindInt(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void BindDouble(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  void BindText(int index, std::string_view value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int index, const void* data, int size) {
    sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT);
  }
  void BindNull(int index) { sqlite3_bind_null(stmt_, index); }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(stmt_); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int Type(int column) const { return sqlite3_column_type(stmt_, column); }
  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string_view Text(int column) const;
  std::string_view Blob(int column) const;
  // A counter of sqlite3_stmt_status (SQLITE_STMTSTATUS_VM_STEP and the like).
  int Status(int counter) const { return stmt_ ? sqlite3_stmt_status(stmt_, counter, 0) : 0; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace nuv2xls
