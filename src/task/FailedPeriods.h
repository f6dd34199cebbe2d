// Periods whose report failed, kept to be built again at later passes: a
// passing cause (store busy, locked or unreachable; report folder full or
// read-only) is tried again after a growing pause, a fault of the template
// once the template file has changed; each for at most kRetryWindowMs after
// its first failure.
#pragma once
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "report/BuildFailure.h"

namespace nuv2xls {

// What tells an edited or replaced template file from the one that failed.
struct TTemplateVersion {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TTemplateVersion&) const = default;
};

// Nothing when the file cannot be stat'ed (gone, no access).
std::optional<TTemplateVersion> TemplateVersionOf(const std::string& path);

struct TFailedPeriod {
  size_t TemplateIndex = 0;  // in the catalogue
  TDateTime ReportTime = 0;
  std::string ReportFile;
  TDateTime PeriodEnd = 0;  // the order of retries: oldest first
  TBuildFailure Cause = TBuildFailure::Passing;
  std::optional<TTemplateVersion> Version;  // the template file at the latest try
  int64_t FirstFailedMs = 0;
  int64_t NextTryMs = 0;  // passing causes only
  int Tries = 0;
};

// A day, as the mail queue keeps a message.
constexpr int64_t kRetryWindowMs = 86400000;
// The pause after the first failed try, doubled after each one up to the longest.
constexpr int64_t kFirstRetryPauseMs = 60000;
constexpr int64_t kLongestRetryPauseMs = 900000;

class TFailedPeriods {
 public:
  // Records a failed try at nowMs (the first one or a later one) and gives
  // the period as kept.
  const TFailedPeriod& Record(TFailedPeriod period, int64_t nowMs);
  void Forget(const std::string& reportFile);
  // A passing cause left untried because another try has just failed for one:
  // it waits for that one's next try, no try counted.
  void Postpone(const std::string& reportFile, int64_t untilMs);
  // The report files, oldest period first.
  std::vector<std::string> OldestFirst() const;
  const TFailedPeriod* Find(const std::string& reportFile) const;
  // The earliest instant at which a passing cause is tried again.
  std::optional<int64_t> NextTryMs() const;
  bool Empty() const { return periods_.empty(); }

 private:
  std::vector<TFailedPeriod> periods_;  // oldest first
};

}  // namespace nuv2xls
