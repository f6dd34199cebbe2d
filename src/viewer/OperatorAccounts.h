// The operators' accounts the administrator keeps for the viewer: a text
// file of "name:hash" lines (UTF-8 names, yescrypt hashes made by libcrypt,
// "#" comments), read again whenever it has changed.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include <sys/types.h>

namespace nuv2xls {

constexpr const char* kDefaultAccountsFile = "/etc/nuv2xls/operators";
constexpr size_t kMinPasswordLength = 8;

// What is wrong with an operator's name ("" when it is fit): at most 16
// characters of code page 866 (the width of the event's operator field), no
// control characters, no ":".
std::string OperatorNameError(const std::string& name);

// A yescrypt hash of the password with a fresh salt; throws std::runtime_error.
std::string HashPassword(const std::string& password);

class TOperatorAccounts {
 public:
  explicit TOperatorAccounts(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // Whether the name has an account and this is its password. Throws
  // std::runtime_error naming the file when it cannot be read.
  bool Check(const std::string& name, const std::string& password);

  // Sets (or with an empty hash removes) an account in the file, written
  // anew beside it and renamed over it (mode 640). False when a removed
  // name had no account. Throws std::runtime_error naming the file.
  static bool Store(const std::string& path, const std::string& name, const std::string& hash);

 private:
  void Reload();

  std::string path_;
  std::mutex mutex_;  // the accounts as last read
  std::map<std::string, std::string> hashes_;
  ino_t inode_ = 0;
  off_t size_ = -1;
  time_t changed_ = 0;
  long changedNs_ = 0;
};

}  // namespace nuv2xls
