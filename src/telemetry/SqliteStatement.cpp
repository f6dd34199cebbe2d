/*
 * Wraps an SQLite connection and its prepared statements, turning result codes into bools and
 * column data into string views. A failed Open leaves no handle, so its message is kept in
 * openError_, which Error uses while no database is open.
 */
#include "telemetry/SqliteStatement.h"

namespace nuv2xls {

bool TSqliteDatabase::Open(const std::string& path, int flags) {
  Close();
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails; it carries the message and
    // still has to be closed.
    std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    Close();
    // Stored only after Close, which clears openError_.
    openError_ = std::move(error);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  return true;
}

void TSqliteDatabase::Close() {
  openError_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool TSqliteDatabase::Execute(const char* sql) {
  return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string TSqliteDatabase::Error() const {
  if (db_) return sqlite3_errmsg(db_);
  return openError_.empty() ? "no database" : openError_;
}

bool TSqliteStatement::Prepare(sqlite3* db, const char* sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
}

void TSqliteStatement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string_view TSqliteStatement::Text(int column) const {
  // The bytes are counted after the text call, which may convert the value. The view lasts only
  // until the next Step, Reset or Prepare.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::string_view TSqliteStatement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  if (!data) return {};
  return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace nuv2xls
