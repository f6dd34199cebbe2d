/*
 * Reports the progress of a long SQLite write from inside SQLite's own progress callback, so the
 * writing code needs no calls for it. The count is the connection's change counter less its value
 * at construction.
 */
#include "RowProgress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace nuv2xls {

namespace {
// A line every two seconds; the clock is looked at every so many
// virtual machine steps of SQLite (a few rows' worth).
constexpr auto kRedraw = std::chrono::seconds(2);
constexpr int kStepsPerClockLook = 4096;
}  // namespace

TRowProgress::TRowProgress(TSqliteDatabase& db, std::ostream& out, bool shown)
    : db_(db), out_(out), shown_(shown), changesBefore_(sqlite3_total_changes64(db.Get())) {
  // SQLite keeps one handler per connection and holds this pointer, so the object must stay in
  // place until the destructor removes the handler.
  if (shown_) sqlite3_progress_handler(db_.Get(), kStepsPerClockLook, &TRowProgress::OnProgress, this);
}

TRowProgress::TRowProgress(TSqliteDatabase& db) : TRowProgress(db, std::cerr, isatty(STDERR_FILENO) == 1) {}

TRowProgress::~TRowProgress() {
  if (!shown_) return;
  sqlite3_progress_handler(db_.Get(), 0, nullptr, nullptr);
  if (Rows() > 0) Draw("done: ");
}

int64_t TRowProgress::Rows() const { return sqlite3_total_changes64(db_.Get()) - changesBefore_; }

int TRowProgress::OnProgress(void* self) {
  auto& progress = *static_cast<TRowProgress*>(self);
  if (TClock::now() - progress.lastDraw_ >= kRedraw) progress.Draw("");
  // Any other value would make SQLite interrupt the running statement.
  return 0;  // go on
}

void TRowProgress::Draw(const char* prefix) {
  lastDraw_ = TClock::now();
  const double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
  const int64_t rows = Rows();
  char line[96];
  std::snprintf(line, sizeof line, "%s%lld rows in %.1f s, %.0f rows/s\n", prefix, static_cast<long long>(rows),
                seconds, seconds > 0 ? rows / seconds : 0.0);
  out_ << line << std::flush;
}

}  // namespace nuv2xls
