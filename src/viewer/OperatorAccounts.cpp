#include "viewer/OperatorAccounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

constexpr size_t kMaxOperatorChars = 16;
// The group the viewer's service runs in: it reads the accounts.
constexpr const char* kServiceGroup = "nuv2xls";

struct TAccountLine {
  std::string Text;  // the line as it was
  std::string Name;  // empty: a comment or blank line
  std::string Hash;
};

std::vector<TAccountLine> ReadLines(const std::string& path, bool mustExist) {
  std::vector<TAccountLine> lines;
  std::ifstream in(path);
  if (!in) {
    if (!mustExist && errno == ENOENT) return lines;
    throw std::runtime_error("cannot read the operators' accounts " + path + ": " + std::strerror(errno));
  }
  std::string text;
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    TAccountLine line{text, "", ""};
    const size_t colon = text.rfind(':');
    if (!text.empty() && text[0] != '#' && colon != std::string::npos && colon > 0) {
      line.Name = text.substr(0, colon);
      line.Hash = text.substr(colon + 1);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::string OperatorNameError(const std::string& name) {
  bool control = false;
  for (unsigned char c : name) control = control || c < 0x20 || c == 0x7F || c == ':';
  if (name.empty() || control || !IsValidUtf8(name) || Cp866ToUtf8(Utf8ToCp866(name)) != name ||
      Utf8ToCp866(name).size() > kMaxOperatorChars || name.front() == ' ' || name.back() == ' ')
    return "Имя оператора: не более 16 знаков, буквы, цифры и знаки кодовой страницы 866";
  return "";
}

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
    throw std::runtime_error(std::string("cannot make a password salt: ") + std::strerror(errno));
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), salt, data.get());
  if (!hash || hash[0] == '*') throw std::runtime_error("cannot hash the password");
  return hash;
}

void TOperatorAccounts::Reload() {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    hashes_.clear();
    size_ = -1;
    if (errno == ENOENT) return;
    throw std::runtime_error("cannot read the operators' accounts " + path_ + ": " + std::strerror(errno));
  }
  if (st.st_ino == inode_ && st.st_size == size_ && st.st_mtim.tv_sec == changed_ && st.st_mtim.tv_nsec == changedNs_)
    return;
  std::map<std::string, std::string> hashes;
  for (const TAccountLine& line : ReadLines(path_, true))
    if (!line.Name.empty()) hashes[line.Name] = line.Hash;
  hashes_ = std::move(hashes);
  inode_ = st.st_ino;
  size_ = st.st_size;
  changed_ = st.st_mtim.tv_sec;
  changedNs_ = st.st_mtim.tv_nsec;
}

bool TOperatorAccounts::Check(const std::string& name, const std::string& password) {
  std::string hash;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Reload();
    auto it = hashes_.find(name);
    if (it != hashes_.end()) hash = it->second;
  }
  // An unknown name costs a hash too, so that the time does not tell names.
  static const std::string unknown = HashPassword("no such operator");
  auto data = std::make_unique<crypt_data>();
  const char* made = crypt_r(password.c_str(), hash.empty() ? unknown.c_str() : hash.c_str(), data.get());
  if (hash.empty() || !made || made[0] == '*') return false;
  const std::string result = made;
  if (result.size() != hash.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(hash[i] ^ result[i]);
  return diff == 0;
}

bool TOperatorAccounts::Store(const std::string& path, const std::string& name, const std::string& hash) {
  std::vector<TAccountLine> lines = ReadLines(path, false);
  bool found = false;
  std::ostringstream out;
  for (const TAccountLine& line : lines) {
    if (line.Name == name) {
      found = true;
      if (!hash.empty()) out << name << ':' << hash << '\n';
      continue;
    }
    out << line.Text << '\n';
  }
  if (!found && hash.empty()) return false;
  if (!found) out << name << ':' << hash << '\n';
  // The new file keeps the owner, group and mode of the old one; a first
  // one is for root and the service's group.
  struct stat old {};
  const bool existed = stat(path.c_str(), &old) == 0;
  const group* service = existed ? nullptr : getgrnam(kServiceGroup);
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string text = out.str();
  bool owned = fd >= 0;
  if (owned && existed && geteuid() == 0) owned = fchown(fd, old.st_uid, old.st_gid) == 0;
  if (owned && service && geteuid() == 0) owned = fchown(fd, 0, service->gr_gid) == 0;
  const bool written = owned && fchmod(fd, existed ? (old.st_mode & 0640) : 0640) == 0 &&
                       write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  const int code = errno;
  if (fd >= 0) close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = written ? errno : code;
    unlink(temporary.c_str());
    throw std::runtime_error("cannot write the operators' accounts " + path + ": " + std::strerror(failure));
  }
  return true;
}

}  // namespace nuv2xls
