// One running task per program folder and server: an exclusive lock on a
// file in the program folder, held for the life of the process.
#pragma once
#include <memory>
#include <string>

namespace nuv2xls {

class TInstanceLock {
 public:
  enum class TResult { Acquired, HeldByOther, Failed };

  // Locks path (created when missing) and writes this process's id in it,
  // and note on the next line when given. HeldByOther: ownerPid receives the
  // id the holder wrote (0 if none), ownerNote (when given) its note;
  // Failed: the file cannot be opened or locked, errno tells why.
  static TResult Acquire(const std::string& path, std::unique_ptr<TInstanceLock>& lock, long& ownerPid,
                         const std::string& note = {}, std::string* ownerNote = nullptr);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

 private:
  explicit TInstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The lock file's name for a server: ASCII characters other than letters,
// digits, "-", "_" and "." written as %XX (so "/" never reaches the path).
std::string InstanceLockName(const std::string& server);

// The lock of the program folder's reports, whichever server builds them:
// a name that InstanceLockName never gives.
constexpr const char* kReportsLockName = "nuv2xls.reports.lock";

}  // namespace nuv2xls
