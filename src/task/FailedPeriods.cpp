#include "task/FailedPeriods.h"

#include <sys/stat.h>
#include <algorithm>

namespace nuv2xls {

std::optional<TTemplateVersion> TemplateVersionOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TTemplateVersion{st.st_dev, st.st_ino, st.st_size,
                          int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

const TFailedPeriod& TFailedPeriods::Record(TFailedPeriod period, int64_t nowMs) {
  if (const TFailedPeriod* kept = Find(period.ReportFile)) {
    period.FirstFailedMs = kept->FirstFailedMs;
    period.Tries = kept->Tries;
    Forget(period.ReportFile);
  } else {
    period.FirstFailedMs = nowMs;
    period.Tries = 0;
  }
  ++period.Tries;
  int64_t pause = kFirstRetryPauseMs;
  for (int i = 1; i < period.Tries && pause < kLongestRetryPauseMs; ++i) pause *= 2;
  period.NextTryMs = nowMs + std::min(pause, kLongestRetryPauseMs);
  const auto later = [&](const TFailedPeriod& p) {
    return p.PeriodEnd > period.PeriodEnd ||
           (p.PeriodEnd == period.PeriodEnd && p.TemplateIndex > period.TemplateIndex);
  };
  return *periods_.insert(std::find_if(periods_.begin(), periods_.end(), later), std::move(period));
}

void TFailedPeriods::Forget(const std::string& reportFile) {
  std::erase_if(periods_, [&](const TFailedPeriod& p) { return p.ReportFile == reportFile; });
}

void TFailedPeriods::Postpone(const std::string& reportFile, int64_t untilMs) {
  for (TFailedPeriod& p : periods_)
    if (p.ReportFile == reportFile) p.NextTryMs = std::max(p.NextTryMs, untilMs);
}

std::vector<std::string> TFailedPeriods::OldestFirst() const {
  std::vector<std::string> files;
  for (const TFailedPeriod& p : periods_) files.push_back(p.ReportFile);
  return files;
}

const TFailedPeriod* TFailedPeriods::Find(const std::string& reportFile) const {
  for (const TFailedPeriod& p : periods_)
    if (p.ReportFile == reportFile) return &p;
  return nullptr;
}

std::optional<int64_t> TFailedPeriods::NextTryMs() const {
  std::optional<int64_t> next;
  for (const TFailedPeriod& p : periods_)
    if (p.Cause == TBuildFailure::Passing && (!next || p.NextTryMs < *next)) next = p.NextTryMs;
  return next;
}

}  // namespace nuv2xls
