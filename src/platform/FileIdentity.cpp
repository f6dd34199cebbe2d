/*
 * Asks stat or fstat for the device and inode, which together identify a file whatever name or
 * descriptor leads to it.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace nuv2xls {

std::optional<TFileIdentity> FileIdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileIdentity{st.st_dev, st.st_ino};
}

std::optional<TFileIdentity> FileIdentityOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return TFileIdentity{st.st_dev, st.st_ino};
}

}  // namespace nuv2xls
