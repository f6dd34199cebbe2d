#include "telemetry/PgConnection.h"

#include <poll.h>

#include <cerrno>

#include <charconv>
#include <chrono>
#include <cstdlib>

namespace nuv2xls {

std::string OneLine(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

std::string StatementError(const PGresult* result) {
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary && *primary) return OneLine(primary);
  return OneLine(PQresultErrorMessage(result));  // libpq's own, without a statement
}

int64_t TPgResult::Int(int row, int column) const {
  std::string_view t = Text(row, column);
  int64_t v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

double TPgResult::Double(int row, int column) const { return std::strtod(PQgetvalue(r_.get(), row, column), nullptr); }

bool TPgConnection::Open(const std::vector<std::string>& keywords, const std::vector<std::string>& values) {
  Close();
  std::vector<const char*> k, v;
  for (size_t i = 0; i < keywords.size() && i < values.size(); ++i) {
    k.push_back(keywords[i].c_str());
    v.push_back(values[i].c_str());
  }
  k.push_back(nullptr);
  v.push_back(nullptr);
  conn_ = PQconnectdbParams(k.data(), v.data(), 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
  timedOut_ = false;
  // The server's notices are not the program's to print.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Texts travel as UTF-8 and floats in their shortest exact form, whatever
  // the server's or the session's defaults.
  return PQsetClientEncoding(conn_, "UTF8") == 0 && Execute("SET extra_float_digits = 3");
}

void TPgConnection::Close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

std::string TPgConnection::Error() const {
  return conn_ ? OneLine(PQerrorMessage(conn_)) : std::string("no connection");
}

bool TPgConnection::WaitForAnswer() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs_);
  while (PQisBusy(conn_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (p.fd < 0) return true;  // PQisBusy/PQgetResult report the broken link
    int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) return true;
    if (rc > 0 && !PQconsumeInput(conn_)) return true;
  }
  return true;
}

TPgResult TPgConnection::Exec(const char* sql, const std::vector<const char*>& params) {
  if (!IsUsable()) throw ETelemetryError("Нет связи с базой телеметрии");
  const int sent = params.empty() ? PQsendQuery(conn_, sql)
                                  : PQsendQueryParams(conn_, sql, static_cast<int>(params.size()), nullptr,
                                                      params.data(), nullptr, nullptr, 0);
  if (!sent) throw ETelemetryError("Нет связи с базой телеметрии: " + Error());
  if (!WaitForAnswer()) {
    // The server does not answer: this session is given up, the next report connects again.
    Close();
    timedOut_ = true;
    throw ETelemetryError("База телеметрии не ответила за " + std::to_string(deadlineMs_ / 1000) + " с");
  }
  TPgResult kept;
  std::string error;
  while (PGresult* r = PQgetResult(conn_)) {
    ExecStatusType status = PQresultStatus(r);
    kept = TPgResult(r);
    if (status == PGRES_COPY_IN) return kept;  // the caller sends the rows
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && error.empty()) error = StatementError(r);
  }
  // A session the server ended on the way (stopped, restarted, terminated) is
  // a lost link, as when it is gone before the statement.
  if (!IsUsable()) throw ETelemetryError("Нет связи с базой телеметрии: " + (error.empty() ? Error() : error));
  if (!error.empty()) throw ETelemetryError("Ошибка чтения из базы телеметрии: " + error);
  return kept;
}

bool TPgConnection::Execute(const char* sql) noexcept {
  try {
    Exec(sql);
    return true;
  } catch (const ETelemetryError&) {
    return false;
  }
}

std::string TPgConnection::QuoteIdentifier(std::string_view name) const {
  if (!conn_) return {};
  char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
  if (!quoted) return {};
  std::string out = quoted;
  PQfreemem(quoted);
  return out;
}

}  // namespace nuv2xls
