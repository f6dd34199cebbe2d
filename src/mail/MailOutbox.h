// The queue of report messages that failed for a temporary cause: one small
// state file per message (report file and recipient section) in the
// reports folder's ".outbox", written atomically, so that the queue survives
// a stop, a crash and a restart.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuv2xls {

struct TQueuedMail {
  std::string StateFile;       // full path of the state file
  std::string ReportPath;      // the report file to send
  std::string Section;         // "EMail-<n>": its current settings apply at every attempt
  int Attempts = 0;            // attempts made, the first send included
  int64_t FirstFailureMs = 0;  // Unix milliseconds
  int64_t NextAttemptMs = 0;
  std::string LastResult;  // the result line of the last attempt
};

class TMailOutbox {
 public:
  explicit TMailOutbox(std::string folder) : folder_(std::move(folder)) {}
  // <program folder>/Reports/.outbox
  static std::string FolderOf(const std::string& programFolder);
  const std::string& Folder() const { return folder_; }

  // The entry for a report and section: the stored one, or a fresh one (Attempts 0).
  TQueuedMail Entry(const std::string& reportPath, const std::string& section) const;
  // Every stored entry, soonest next attempt first. A state file that cannot
  // be read is renamed to "<name>.bad" and named in problems.
  std::vector<TQueuedMail> List(std::vector<std::string>* problems = nullptr) const;
  // Writes the entry atomically (temporary file, fsync, rename); raises
  // EMailError when it cannot.
  void Save(const TQueuedMail& entry) const;
  void Remove(const TQueuedMail& entry) const;

 private:
  std::optional<TQueuedMail> Read(const std::string& stateFile) const;
  std::string folder_;
};

// The wait after the n-th failed attempt: 1, 5, 15 and then 60 minutes.
int64_t RetryDelayMs(int failedAttempts);

}  // namespace nuv2xls
