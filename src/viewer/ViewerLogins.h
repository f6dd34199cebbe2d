// The operators logged in on the viewer: a random cookie value per login,
// given up after an idle time, and the refused logins of each client address,
// which make the next attempt from it wait longer.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace nuv2xls {

class TViewerLogins {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TViewerLogins(std::chrono::seconds idle) : idle_(idle) {}

  // A new login of the operator; its cookie value.
  std::string Open(const std::string& name);
  // The operator of a cookie value still in use; activity restarts its idle time.
  std::optional<std::string> Find(const std::string& cookie, bool activity);
  void Close(const std::string& cookie);

  // How long an address must still wait before its next attempt (0: none).
  std::chrono::seconds Wait(const std::string& address);
  // Counts a refused attempt; the number refused in a row from the address.
  int Refused(const std::string& address);
  void Accepted(const std::string& address);

 private:
  struct TLogin {
    std::string Name;
    TClock::time_point LastUse;
  };
  struct TRefusals {
    int Count = 0;
    TClock::time_point Until;
  };
  std::chrono::seconds idle_;
  std::mutex mutex_;  // these tables only
  std::map<std::string, TLogin> logins_;
  std::map<std::string, TRefusals> refusals_;
};

// 32 hexadecimal digits from the system's random source; throws std::runtime_error without one.
std::string RandomToken();

}  // namespace nuv2xls
