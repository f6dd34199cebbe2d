/*
 * Turns the command-line words into a TViewerOptions and reads the files those options may name.
 * ParseViewerOptions goes through the words once, then checks what can be judged only at the end:
 * a missing name or half of a TLS pair. Bad usage throws EUsageError, while an unusable file
 * throws a plain runtime_error.
 */
#include "viewer/ViewerOptions.h"

#include <sys/stat.h>

#include <fstream>

namespace nuv2xls {

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

void ParseListen(const std::string& value, TViewerOptions& options) {
  // host:port, [v6]:port or host alone.
  std::string host = value, port;
  // Brackets come first because an IPv6 address has colons of its own: [::1]:80 gives host ::1 and
  // port 80.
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
  // Without a colon after the host the default port stays; a colon with nothing behind it is an
  // error.
  if (!port.empty() || value.back() == ':') {
    // At most five digits reach stoi, so it can't overflow; 65536 is then refused by value.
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
    // Takes the text after "=", or else the next word, moving i so that the loop doesn't read that
    // word again.
    auto value = [&]() -> std::string {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 >= args.size()) throw EUsageError(arg + " needs a value");
      return args[++i];
    };
    const std::string name = arg.substr(0, arg.find('='));
    // The order of words matters: --remove counts only after passwd, and passwd is a command only
    // before a name is set. In "passwd passwd" the second word is the operator's name.
    if (name == "--listen")
      ParseListen(value(), options);
    else if (name == "--accounts")
      options.Accounts = value();
    else if (name == "--tls-cert")
      options.TlsCertificate = value();
    else if (name == "--tls-key")
      options.TlsKey = value();
    else if (name == "--remove" && options.Passwd)
      options.Remove = true;
    else if (name == "--token-file")
      throw EUsageError(
          "--token-file is no longer taken: operators log in with their own accounts (--accounts FILE, "
          "nuv2xls-events passwd NAME)");
    else if (arg == "passwd" && options.Server.empty() && !options.Passwd)
      options.Passwd = true;
    else if (!arg.empty() && arg[0] == '-')
      throw EUsageError("unknown option " + arg);
    else if (options.Server.empty())
      options.Server = arg;
    else
      throw EUsageError("one server name only, not also " + arg);
  }
  if (options.Server.empty()) throw EUsageError(options.Passwd ? "passwd needs an operator's name" : "no server name");
  // True when exactly one of the two is given.
  if (options.TlsCertificate.empty() != options.TlsKey.empty())
    throw EUsageError("--tls-cert and --tls-key go together");
  return options;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string ReadTextFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
  // One byte above the limit tells a file of exactly 1 MiB, which passes, from a longer one
  // without reading the rest.
  std::string text(kMaxFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxFileBytes) throw std::runtime_error(std::string("the ") + what + " " + path + " is too large");
  if (text.empty()) throw std::runtime_error(std::string("the ") + what + " " + path + " is empty");
  return text;
}

std::string ReadSecretFile(const std::string& path, const char* what) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw std::runtime_error(std::string("the ") + what + " " + path + " does not exist");
  // Any permission bit for others refuses the file, while group access is allowed: 0640 passes,
  // 0644 does not.
  if (st.st_mode & S_IRWXO)
    throw std::runtime_error(std::string("the ") + what + " " + path + " must not be readable by others (chmod 640)");
  return ReadTextFile(path, what);
}

}  // namespace nuv2xls
