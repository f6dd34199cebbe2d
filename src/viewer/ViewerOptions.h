// The command line of nuv2xls-events: the server name, the listen address and
// the access token file.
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
  std::string TokenFile;
};

// Throws EUsageError.
TViewerOptions ParseViewerOptions(const std::vector<std::string>& args);

// Whether a listen host is a loopback address (127.0.0.0/8, ::1, localhost).
bool IsLoopbackHost(const std::string& host);

// The access token of a token file: its first line without surrounding
// blanks. Throws std::runtime_error with the reason when it cannot be used
// (missing, unreadable, open to its group or others, shorter than 16 characters).
std::string ReadAccessToken(const std::string& path);

}  // namespace nuv2xls
