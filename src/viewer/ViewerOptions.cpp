#include "viewer/ViewerOptions.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace nuv2xls {

namespace {

constexpr size_t kMinTokenLength = 16;

void ParseListen(const std::string& value, TViewerOptions& options) {
  // host:port, [v6]:port or host alone.
  std::string host = value, port;
  if (!value.empty() && value[0] == '[') {
    const size_t close = value.find(']');
    if (close == std::string::npos) throw EUsageError("--listen: no closing ] in " + value);
    host = value.substr(1, close - 1);
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') throw EUsageError("--listen wants HOST:PORT, not " + value);
      port = value.substr(close + 2);
    }
  } else if (const size_t colon = value.rfind(':'); colon != std::string::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  if (host.empty()) throw EUsageError("--listen wants HOST:PORT, not " + value);
  options.Host = host;
  if (!port.empty() || value.back() == ':') {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
      throw EUsageError("--listen: the port must be 0..65535 (0: any free port), not " + port);
    options.Port = std::stoi(port);
  }
}

}  // namespace

TViewerOptions ParseViewerOptions(const std::vector<std::string>& args) {
  TViewerOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::string {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 >= args.size()) throw EUsageError(arg + " needs a value");
      return args[++i];
    };
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--listen")
      ParseListen(value(), options);
    else if (name == "--token-file")
      options.TokenFile = value();
    else if (!arg.empty() && arg[0] == '-')
      throw EUsageError("unknown option " + arg);
    else if (options.Server.empty())
      options.Server = arg;
    else
      throw EUsageError("one server name only, not also " + arg);
  }
  if (options.Server.empty()) throw EUsageError("no server name");
  return options;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string ReadAccessToken(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("the access token file " + path + " does not exist");
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw std::runtime_error("the access token file " + path + " has mode " + mode +
                             ": its group and others must have no access (chmod 600, owned by the viewer's user)");
  }
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read the access token file " + path);
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  const std::string token = first == std::string::npos ? "" : line.substr(first, last - first + 1);
  if (token.size() < kMinTokenLength)
    throw std::runtime_error("the access token in " + path + " is shorter than " + std::to_string(kMinTokenLength) +
                             " characters");
  return token;
}

}  // namespace nuv2xls
