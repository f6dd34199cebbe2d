// The queue of report messages that failed for a temporary cause: one small
// state file per message (report file and recipient section) in the
// reports folder's ".outbox", written atomically, so that the queue survives
// a stop, a crash and a restart. Messages given up are kept there as well
// (".gone") until the administrator has been told of them.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nuv2xls {

struct TQueuedMail {
  std::string StateFile;                // full path of the state file
  std::string ReportPath;               // the report file to send
  std::string Section;                  // "EMail-<n>": its current settings apply at every attempt
  std::vector<std::string> Recipients;  // "a@b" still to get it; empty: every address of the section
  int Attempts = 0;                     // attempts made, the first send included
  int64_t FirstFailureMs = 0;           // Unix milliseconds
  int64_t NextAttemptMs = 0;
  std::string LastResult;  // the result line of the last attempt
};

// A queue file that could not be taken.
struct TOutboxProblem {
  std::string File;
  std::string Cause;
  bool SetAside = false;  // renamed to "<file>.bad": it cannot be parsed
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
  // be parsed is renamed to "<name>.bad"; one that cannot be read for a
  // passing cause (permissions, I/O) stays for the next time. Both are named
  // in problems, a file left in place only once per cause.
  std::vector<TQueuedMail> List(std::vector<TOutboxProblem>* problems = nullptr);
  // Writes the entry atomically (temporary file, fsync, rename); raises
  // EMailError when it cannot.
  void Save(const TQueuedMail& entry) const;
  void Remove(const TQueuedMail& entry) const;

  // Keeps a message given up until the administrator is told (Attempts and
  // LastResult as at the end); raises EMailError when it cannot.
  void SaveGivenUp(TQueuedMail entry) const;
  // The messages given up, oldest first; files that cannot be taken are left alone.
  std::vector<TQueuedMail> GivenUp() const;

 private:
  struct TRead {
    std::optional<TQueuedMail> Entry;
    std::string ParseError;  // why the text is no queue entry
    int Errno = 0;           // why the file could not be read
  };
  TRead Read(const std::string& stateFile) const;
  std::vector<std::string> Files(const char* suffix) const;
  std::string folder_;
  std::set<std::string> reported_;  // "<file>\n<cause>" of files left in place and already named
};

// The wait after the n-th failed attempt: 1, 5, 15 and then 60 minutes.
int64_t RetryDelayMs(int failedAttempts);

}  // namespace nuv2xls
