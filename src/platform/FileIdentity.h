// Which file a path or a descriptor stands for: its device and inode, so that
// a file replaced under the same name (or a descriptor pointing elsewhere) is
// told apart from the one seen before.
#pragma once
#include <sys/types.h>
#include <optional>
#include <string>

namespace nuv2xls {

struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// The file at path (links followed); nothing when it cannot be stat'ed, errno set.
std::optional<TFileIdentity> FileIdentityOf(const std::string& path);
// The file an open descriptor refers to; nothing when fstat fails.
std::optional<TFileIdentity> FileIdentityOfDescriptor(int fd);

}  // namespace nuv2xls
