/*
 * Takes a non-blocking flock on a file and keeps the descriptor open in a TInstanceLock, whose
 * destruction gives the lock up. When another holder has it, that holder's id and note are read
 * back from the file.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <string>

namespace nuv2xls {

TInstanceLock::TResult TInstanceLock::Acquire(const std::string& path, std::unique_ptr<TInstanceLock>& lock,
                                              long& ownerPid, const std::string& note, std::string* ownerNote) {
  ownerPid = 0;
  if (ownerNote) ownerNote->clear();
  // No O_TRUNC: the file may belong to a holder whose id must stay readable, so it is emptied only
  // once the lock is ours. O_CLOEXEC keeps the lock from passing to programs this one starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return TResult::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      char text[512] = {0};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      ssize_t i = 0;
      // The bound stops at nine digits, so the sum fits even a 32-bit long.
      for (; i < n && text[i] >= '0' && text[i] <= '9' && ownerPid < 100000000; ++i)
        ownerPid = ownerPid * 10 + (text[i] - '0');
      if (ownerNote && i < n && text[i] == '\n') {
        const std::string rest(text + i + 1, static_cast<size_t>(n - i - 1));
        *ownerNote = rest.substr(0, rest.find('\n'));
      }
    }
    ::close(fd);
    // close may change errno, which the caller reads.
    errno = error;
    return error == EWOULDBLOCK ? TResult::HeldByOther : TResult::Failed;
  }
  // The id is for the message of a second task; the lock is what counts.
  const std::string pid = std::to_string(::getpid()) + "\n" + (note.empty() ? "" : note + "\n");
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  lock.reset(new TInstanceLock(fd));
  return TResult::Acquired;
}

TInstanceLock::~TInstanceLock() { ::close(fd_); }

std::string InstanceLockName(const std::string& server) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = "nuv2xls-";
  for (unsigned char c : server) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c >= 0x80;
    // "%" is itself escaped, so two servers never share a name: "a/b" gives nuv2xls-a%2Fb.lock.
    if (plain)
      name += static_cast<char>(c);
    else
      name += std::string("%") + kHex[c >> 4] + kHex[c & 15];
  }
  return name + ".lock";
}

}  // namespace nuv2xls
