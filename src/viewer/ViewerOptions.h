// The command line of nuv2xls-events: the server name, the listen address,
// the operators' accounts and the TLS files; or "passwd NAME" to set an
// operator's password.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace nuv2xls {

// A command line that cannot be run: the message goes with the usage text, exit code 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TViewerOptions {
  std::string Server;
  std::string Host = "127.0.0.1";
  int Port = 8642;
  std::string Accounts;  // empty: none given
  std::string TlsCertificate, TlsKey;
  bool Passwd = false;  // set the password of the account Server names
  bool Remove = false;  // with Passwd: remove the account instead
};

// Throws EUsageError.
TViewerOptions ParseViewerOptions(const std::vector<std::string>& args);

// Whether a listen host is a loopback address (127.0.0.0/8, ::1, localhost).
bool IsLoopbackHost(const std::string& host);

// The text of a secret file (a TLS key). Throws std::runtime_error with the
// reason when it cannot be used (missing, unreadable, readable by others).
std::string ReadSecretFile(const std::string& path, const char* what);
// The text of a file (a certificate); throws std::runtime_error naming it.
std::string ReadTextFile(const std::string& path, const char* what);

}  // namespace nuv2xls
