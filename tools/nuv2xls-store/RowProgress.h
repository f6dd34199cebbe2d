// Rows written and the rate on a terminal while a long store write runs (an
// import of a large CSV, the demo store): a line every two seconds and one at
// the end; silent when the output is not a terminal. Whole lines, so that the
// tool's other output on the same terminal never lands inside one.
#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>

#include "telemetry/SqliteStatement.h"

namespace nuv2xls {

class TRowProgress {
 public:
  // Counts every row that db inserts, updates or deletes from now on (its
  // change counter, looked at from SQLite's progress callback); shows on out
  // only when shown is set. The total is shown when the object goes.
  TRowProgress(TSqliteDatabase& db, std::ostream& out, bool shown);
  // On standard error, when it is a terminal.
  explicit TRowProgress(TSqliteDatabase& db);
  ~TRowProgress();
  TRowProgress(const TRowProgress&) = delete;
  TRowProgress& operator=(const TRowProgress&) = delete;

  int64_t Rows() const;

 private:
  using TClock = std::chrono::steady_clock;
  static int OnProgress(void* self);
  void Draw(const char* prefix);

  TSqliteDatabase& db_;
  std::ostream& out_;
  bool shown_;
  int64_t changesBefore_ = 0;
  TClock::time_point start_ = TClock::now(), lastDraw_ = start_;
};

}  // namespace nuv2xls
