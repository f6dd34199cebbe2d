// One libpq connection and the statements the PostgreSQL store runs on it:
// every value reaches SQL as a bound parameter, every statement waits at
// most a deadline, and a failure throws ETelemetryError with libpq's text.
#pragma once
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/TelemetryError.h"

namespace nuv2xls {

struct TPgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};

// The rows of one statement, read as text.
class TPgResult {
 public:
  explicit TPgResult(PGresult* r = nullptr) : r_(r) {}
  int Rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  int Columns() const { return r_ ? PQnfields(r_.get()) : 0; }
  bool IsNull(int row, int column) const { return PQgetisnull(r_.get(), row, column) != 0; }
  std::string_view Text(int row, int column) const {
    return {PQgetvalue(r_.get(), row, column), static_cast<size_t>(PQgetlength(r_.get(), row, column))};
  }
  int64_t Int(int row, int column) const;
  double Double(int row, int column) const;

 private:
  std::unique_ptr<PGresult, TPgResultDeleter> r_;
};

class TPgConnection {
 public:
  TPgConnection() = default;
  ~TPgConnection() { Close(); }
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // Connects with libpq's keyword/value arrays (the first pair may be a
  // whole connection string, expanded by libpq). False with Error() set.
  bool Open(const std::vector<std::string>& keywords, const std::vector<std::string>& values);
  void Close();
  bool IsOpen() const { return conn_ != nullptr; }
  // False once the server has gone away (the session must be opened again).
  bool IsUsable() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
  PGconn* Get() const { return conn_; }
  // libpq's last message, one line.
  std::string Error() const;

  // The client waits this long for any answer beyond the server's own
  // statement_timeout; a server that does not answer at all is given up.
  void SetDeadlineMs(int ms) { deadlineMs_ = ms; }
  int DeadlineMs() const { return deadlineMs_; }
  // Whether the session was given up because the server did not answer by
  // the deadline (until the next Open that succeeds).
  bool TimedOut() const { return timedOut_; }

  // Runs one statement with text parameters (nullptr = NULL), or without
  // parameters any number of statements; throws ETelemetryError on any failure.
  TPgResult Exec(const char* sql, const std::vector<const char*>& params = {});
  // Runs statements without parameters or results; false on failure.
  bool Execute(const char* sql) noexcept;
  // A quoted identifier ("" on failure).
  std::string QuoteIdentifier(std::string_view name) const;

 private:
  // Waits until the answer is in or the deadline passed; false at the deadline.
  bool WaitForAnswer();

  PGconn* conn_ = nullptr;
  int deadlineMs_ = 40000;
  bool timedOut_ = false;
};

// A line of libpq's message: trailing line breaks dropped, inner ones made blanks.
std::string OneLine(const char* text);
// The server's own message of a failed statement, one line, without the
// severity, the statement quoted back or a pointer into it.
std::string StatementError(const PGresult* result);

}  // namespace nuv2xls
