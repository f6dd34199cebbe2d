/*
 * Keeps two in-memory tables under one mutex: logins by cookie value and refused attempts by
 * client address. A caller asks Wait before testing a password, then reports the outcome with
 * Refused or Accepted, and calls Open for the cookie of an accepted login. Find later turns that
 * cookie back into the operator's name.
 */
#include "viewer/ViewerLogins.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace nuv2xls {

namespace {

// The wait after n refusals in a row: 1, 2, 4 ... s, at most a minute.
constexpr int kMaxWaitSeconds = 60;
// Addresses and logins kept at most; the oldest go first.
constexpr size_t kMaxEntries = 10000;

std::chrono::seconds WaitAfter(int refusals) {
  // Three refusals give 1 << 2 = 4 s; the seventh gives 64, cut to 60. The shift stops at 6 so
  // that a long run can't overflow, and refusals must be at least 1.
  return std::chrono::seconds(std::min(kMaxWaitSeconds, 1 << std::min(refusals - 1, 6)));
}

}  // namespace

std::string RandomToken() {
  unsigned char bytes[16];
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) close(fd);
  if (!ok) throw std::runtime_error("Нет источника случайных чисел для ключа");
  std::string text;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  return text;
}

std::string TViewerLogins::Open(const std::string& name) {
  // Drawn before the lock: a failure throws with the table untouched.
  std::string cookie = RandomToken();
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = TClock::now();
  std::erase_if(logins_, [&](const auto& entry) { return now - entry.second.LastUse > idle_; });
  if (logins_.size() >= kMaxEntries) logins_.erase(logins_.begin());
  logins_[cookie] = {name, now};
  return cookie;
}

std::optional<std::string> TViewerLogins::Find(const std::string& cookie, bool activity) {
  if (cookie.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = logins_.find(cookie);
  if (it == logins_.end()) return std::nullopt;
  const auto now = TClock::now();
  // Open sweeps idle logins only when somebody logs in, so the age is tested here too.
  if (now - it->second.LastUse > idle_) {
    logins_.erase(it);
    return std::nullopt;
  }
  if (activity) it->second.LastUse = now;
  return it->second.Name;
}

void TViewerLogins::Close(const std::string& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  logins_.erase(cookie);
}

std::chrono::seconds TViewerLogins::Wait(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = refusals_.find(address);
  if (it == refusals_.end()) return std::chrono::seconds(0);
  const auto left = it->second.Until - TClock::now();
  if (left <= TClock::duration::zero()) return std::chrono::seconds(0);
  // Rounded up: 0.2 s left must give 1, because 0 means no wait.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

int TViewerLogins::Refused(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An address already listed adds no entry, so nothing is dropped for it.
  if (refusals_.size() >= kMaxEntries && !refusals_.count(address)) refusals_.erase(refusals_.begin());
  TRefusals& r = refusals_[address];
  ++r.Count;
  r.Until = TClock::now() + WaitAfter(r.Count);
  return r.Count;
}

void TViewerLogins::Accepted(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusals_.erase(address);
}

}  // namespace nuv2xls
