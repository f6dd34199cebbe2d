/*
 * Lists a folder through readdir, filters the names with fnmatch and lets ReadTimes look up each
 * match relative to the open folder. The result is all or nothing: when reading fails midway, the
 * entries found so far are dropped, errno keeps the cause and Unreadable is returned.
 */
#include "platform/FileEnum.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace nuv2xls {

namespace {

// A link is described itself, not its target. The modification time stands in when statx fails or
// reports no birth time.
bool ReadTimes(int dirFd, const char* name, TFileEntry& entry) {
  struct statx sx {};
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) == 0) {
    entry.IsFolder = S_ISDIR(sx.stx_mode);
    const statx_timestamp& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    entry.CreationSec = ts.tv_sec;
    entry.CreationNsec = static_cast<int32_t>(ts.tv_nsec);
    return true;
  }
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  entry.IsFolder = S_ISDIR(st.st_mode);
  entry.CreationSec = st.st_mtim.tv_sec;
  entry.CreationNsec = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return true;
}

}  // namespace

TEnumStatus EnumerateFiles(const std::string& folder, std::string_view pattern, std::vector<TFileEntry>& entries) {
  entries.clear();
  const std::string patternText(pattern);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return TEnumStatus::NotFound;
    if (errno == ENOTDIR) return TEnumStatus::NotAFolder;
    return TEnumStatus::Unreadable;
  }
  const int dirFd = dirfd(dir);
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared beforehand.
  errno = 0;
  int failure = 0;
  while (dirent* d = readdir(dir)) {
    // Without FNM_PERIOD, "*" also matches names with a leading dot, "." and ".." included.
    if (fnmatch(patternText.c_str(), d->d_name, FNM_CASEFOLD) != 0) continue;
    TFileEntry entry;
    entry.Name = d->d_name;
    if (ReadTimes(dirFd, d->d_name, entry)) {
      entries.push_back(std::move(entry));
    } else if (errno != ENOENT) {  // gone meanwhile: skip; else a folder that can be read but not searched
      failure = errno;
      break;
    }
    errno = 0;
  }
  // Taken before closedir, which may change errno.
  if (failure == 0) failure = errno;
  closedir(dir);
  if (failure != 0) {
    entries.clear();
    errno = failure;
    return TEnumStatus::Unreadable;
  }
  std::sort(entries.begin(), entries.end(), [](const TFileEntry& a, const TFileEntry& b) { return a.Name < b.Name; });
  return TEnumStatus::Ok;
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, and accepts whatever is not a folder, devices and pipes included.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace nuv2xls
