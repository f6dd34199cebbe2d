/*
 * Keeps mail that could not be sent as small text files, one for each report and section, so that
 * the queue outlives the process. Save writes an entry, List reads back the queued ones in the
 * order they fall due, and Remove deletes one. The file suffix carries the state: ".msg" is
 * queued, ".gone" given up, ".bad" unreadable as an entry and ".tmp" half written. Read is the
 * single parser behind Entry, List and GivenUp, so a change to the lines Save writes must be
 * matched there.
 */
#include "mail/MailOutbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mail/MailErrors.h"
#include "platform/Paths.h"

namespace nuv2xls {

namespace {

constexpr const char* kSuffix = ".msg";
constexpr const char* kGivenUpSuffix = ".gone";
constexpr size_t kMaxStateFile = 64 * 1024;

// The whole file; false with the errno when it cannot be read (a file too
// large for a state file reads as its first part, which then does not parse).
bool ReadSmallFile(const std::string& path, std::string& text, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ::close(fd);
      return false;
    }
    // The limit is tested before the append, so an oversized file leaves text longer than
    // kMaxStateFile, and by that length Read recognises it.
    if (n == 0 || text.size() > kMaxStateFile) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// A stable name for a report and section, so that queueing the same message
// again replaces its entry.
std::string StateName(const std::string& reportPath, const std::string& section) {
  // Names of files already on disk come from these constants and the separator; after a change to
  // either, Entry would no longer find them. The newline keeps "a" with "bc" apart from "ab" with
  // "c".
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : reportPath + '\n' + section) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name + std::string(kSuffix);
}

// Values on one line: backslash, CR and LF escaped.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end stands for itself. Before a character other than n or r it just
    // drops out, which turns a doubled backslash back into one.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

bool ParseInt64(const std::string& text, int64_t& value) {
  // Eighteen digits always fit in int64_t, so the sum below cannot overflow. Signs are refused, so
  // a parsed value is never negative.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Each line begins with its newline instead of ending with one, so Save can put the block between
// two fields and an empty list adds nothing.
std::string RecipientLines(const TQueuedMail& entry) {
  std::string lines;
  for (const std::string& r : entry.Recipients) lines += "\nRecipient=" + Escaped(r);
  return lines;
}

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  // Only a missing parent can be cured, by making it first and then trying again. On failure errno
  // is left for the message Save throws.
  if (errno != ENOENT) return false;
  const size_t slash = path.find_last_of('/');
  return slash != std::string::npos && slash > 0 && MakeFolder(path.substr(0, slash)) &&
         (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST);
}

}  // namespace

std::string TMailOutbox::FolderOf(const std::string& programFolder) {
  return JoinPath(JoinPath(programFolder, "Reports"), ".outbox");
}

// A stored entry comes back whole, with its attempts and times. If the file is missing or does not
// parse, the result is a fresh entry under the same file name, so saving it replaces that file.
TQueuedMail TMailOutbox::Entry(const std::string& reportPath, const std::string& section) const {
  const std::string stateFile = JoinPath(folder_, StateName(reportPath, section));
  if (std::optional<TQueuedMail> stored = Read(stateFile).Entry) return *stored;
  TQueuedMail fresh;
  fresh.StateFile = stateFile;
  fresh.ReportPath = reportPath;
  fresh.Section = section;
  return fresh;
}

// Ends in one of three ways: Entry is set, Errno is not zero, or ParseError says what is wrong
// with the content. List treats the three differently.
TMailOutbox::TRead TMailOutbox::Read(const std::string& stateFile) const {
  TRead result;
  std::string text;
  if (!ReadSmallFile(stateFile, text, result.Errno)) return result;
  if (text.size() > kMaxStateFile) {
    result.ParseError = "larger than 64 KB";
    return result;
  }
  TQueuedMail entry;
  entry.StateFile = stateFile;
  // -1 means the key has not been seen; the range checks after the loop then reject a file that
  // lacks it.
  int64_t attempts = -1, first = -1, next = -1;
  size_t pos = 0;
  int lineNumber = 0;
  const auto fail = [&](const std::string& why) {
    result.ParseError = why;
    return result;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (line.empty()) continue;
      return fail("line " + std::to_string(lineNumber) + " has no \"=\"");
    }
    // Only the first "=" splits, so "LastResult=a=b" gives "a=b". Unknown keys are skipped, a
    // repeated key takes its last value, and Recipient lines add up.
    const std::string key = line.substr(0, eq), value = Unescaped(line.substr(eq + 1));
    if (key == "Report")
      entry.ReportPath = value;
    else if (key == "Section")
      entry.Section = value;
    else if (key == "Recipient")
      entry.Recipients.push_back(value);
    else if ((key == "Attempts" && !ParseInt64(value, attempts)) ||
             (key == "FirstFailure" && !ParseInt64(value, first)) || (key == "NextAttempt" && !ParseInt64(value, next)))
      return fail(key + " is not a number: \"" + value.substr(0, 40) + "\"");
    else if (key == "LastResult")
      entry.LastResult = value;
  }
  if (entry.ReportPath.empty()) return fail("no Report");
  if (entry.Section.empty()) return fail("no Section");
  // The upper bound also keeps the cast to int below from losing digits.
  if (attempts < 1 || attempts > 1000000) return fail("no Attempts from 1 to 1000000");
  if (first < 0 || next < 0) return fail("no FirstFailure or NextAttempt");
  entry.Attempts = static_cast<int>(attempts);
  entry.FirstFailureMs = first;
  entry.NextAttemptMs = next;
  result.Entry = std::move(entry);
  return result;
}

// Matches the end of the name, so "x.msg.tmp" and "x.msg.bad" are not taken for ".msg" files. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> TMailOutbox::Files(const char* suffix) const {
  std::vector<std::string> names;
  struct TDirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder_.c_str()));
  if (!dir) return names;
  const size_t length = std::strlen(suffix);
  while (dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name.size() > length && name.compare(name.size() - length, std::string::npos, suffix) == 0)
      names.push_back(JoinPath(folder_, name));
  }
  // readdir promises no order; sorting by path also settles ties in the stable sorts of List and
  // GivenUp.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TQueuedMail> TMailOutbox::List(std::vector<TOutboxProblem>* problems) {
  std::vector<TQueuedMail> entries;
  for (const std::string& path : Files(kSuffix)) {
    TRead read = Read(path);
    if (read.Entry) {
      entries.push_back(std::move(*read.Entry));
    } else if (read.Errno == ENOENT) {
      // sent or replaced meanwhile
    } else if (read.Errno != 0) {
      const std::string cause = std::strerror(read.Errno);
      // The set remembers path and cause together, so a lasting read failure is reported once, but
      // a new cause for the same file is reported again.
      if (reported_.insert(path + '\n' + cause).second && problems) problems->push_back({path, cause, false});
    } else {
      // The new suffix takes the file out of later listings while keeping its content. If the
      // rename fails, the file is met and reported again next time.
      const bool renamed = ::rename(path.c_str(), (path + ".bad").c_str()) == 0;
      if (problems) problems->push_back({path, read.ParseError, renamed});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const TQueuedMail& a, const TQueuedMail& b) {
    return a.NextAttemptMs != b.NextAttemptMs ? a.NextAttemptMs < b.NextAttemptMs : a.FirstFailureMs < b.FirstFailureMs;
  });
  return entries;
}

// Writes the ".gone" copy only; the ".msg" file stays queued until Remove is called with the
// original entry.
void TMailOutbox::SaveGivenUp(TQueuedMail entry) const {
  // Relies on StateFile ending in ".msg", as Entry and List set it: "ab.msg" becomes "ab.gone".
  entry.StateFile = entry.StateFile.substr(0, entry.StateFile.size() - std::strlen(kSuffix)) + kGivenUpSuffix;
  Save(entry);
}

std::vector<TQueuedMail> TMailOutbox::GivenUp() const {
  std::vector<TQueuedMail> entries;
  for (const std::string& path : Files(kGivenUpSuffix))
    if (std::optional<TQueuedMail> entry = Read(path).Entry) entries.push_back(std::move(*entry));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TQueuedMail& a, const TQueuedMail& b) { return a.FirstFailureMs < b.FirstFailureMs; });
  return entries;
}

// Writes a temporary file and renames it over the old one, so a reader finds either the old entry
// or the new one, never a part. Throws EMailError when a step up to the rename fails.
void TMailOutbox::Save(const TQueuedMail& entry) const {
  const auto fail = [&](const char* step) {
    throw EMailError(std::string("Cannot ") + step + " the queue file \"" + entry.StateFile +
                     "\": " + std::strerror(errno));
  };
  if (!MakeFolder(folder_)) fail("create the folder of");
  const std::string text =
      "Report=" + Escaped(entry.ReportPath) + "\nSection=" + Escaped(entry.Section) + RecipientLines(entry) +
      "\nAttempts=" + std::to_string(entry.Attempts) + "\nFirstFailure=" + std::to_string(entry.FirstFailureMs) +
      "\nNextAttempt=" + std::to_string(entry.NextAttemptMs) + "\nLastResult=" + Escaped(entry.LastResult) + "\n";
  const std::string temporary = entry.StateFile + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("write");
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink may change errno, which fail reads for its message.
      const int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = saved;
      fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // empty file. The result is stored first so that close runs even when the sync failed.
  const bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced || ::rename(temporary.c_str(), entry.StateFile.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    fail("write");
  }
  // The rename itself reaches the disk with the folder.
  const int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported, as the entry is already in place under its name.
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

void TMailOutbox::Remove(const TQueuedMail& entry) const { ::unlink(entry.StateFile.c_str()); }

int64_t RetryDelayMs(int failedAttempts) {
  // The wait grows with the failures: 1 gives 60000 ms, 2 gives 5 minutes, 3 gives 15, and 4 or
  // more stay at 60. Zero or less counts as 1.
  static constexpr int64_t kMinutes[] = {1, 5, 15, 60};
  const int index = std::clamp(failedAttempts, 1, 4) - 1;
  return kMinutes[index] * 60000;
}

}  // namespace nuv2xls
