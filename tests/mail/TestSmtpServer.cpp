/*
 * Runs a Python SMTP server as a child process and reads back what it recorded. The constructor
 * turns the options into flags, starts the script and waits for it to print its port; the
 * destructor ends the child. The server leaves numbered files in the scratch folder, and the
 * accessors look them up on each call, so results can be read while it is still running.
 * CheckMessage runs a second script over a saved message, and its output goes through the same
 * key=value parser as the server's files.
 */
#include "TestSmtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/ShellWords.h"

// POSIX leaves this declaration to the program. posix_spawn gets it below, so the child inherits
// the environment of the test.
extern char** environ;

namespace nuv2xls::test {

namespace fs = std::filesystem;

namespace {

const std::string kScriptDir = std::string(NUV2XLS_SOURCE_DIR) + "/tests/mail/";

}  // namespace

// Splits each line at its first "=", so "a=b=c" gives the key "a" with the value "b=c". Lines
// without "=" are dropped; order and repeated keys are kept, which FieldValues relies on.
TFields ParseFields(const std::string& text) {
  TFields fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    pos = end + 1;
  }
  return fields;
}

std::string Field(const TFields& fields, const std::string& key) {
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return {};
}

std::vector<std::string> FieldValues(const TFields& fields, const std::string& key) {
  std::vector<std::string> values;
  for (const auto& [k, v] : fields)
    if (k == key) values.push_back(v);
  return values;
}

// A missing file reads as an empty string, so Envelope of a message that never arrived has no
// fields.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TScratchFolder::TScratchFolder() {
  // mkdtemp overwrites the six X in place, so it needs a writable string of our own.
  std::string pattern = (fs::temp_directory_path() / "nuv2xls-mail-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TScratchFolder::~TScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TScratchFolder::Make(const std::string& relative) const {
  fs::path full = fs::path(path_) / relative;
  // Only the parent folders are created; the last part of the path is left for the caller to
  // write.
  fs::create_directories(full.parent_path());
  return full.string();
}

TSmtpTestServer::TSmtpTestServer(const TServerOptions& options) {
  // An option left at its default adds no flag, so the script's own default applies. These strings
  // must stay unchanged until posix_spawn returns, because argv points into them.
  std::vector<std::string> args = {"/usr/bin/python3", kScriptDir + "smtp_server.py", folder_.Path()};
  if (!options.Auth.empty()) args.insert(args.end(), {"--auth", options.Auth});
  if (options.RejectLogin) args.push_back("--reject-login");
  if (options.Drop > 0) args.insert(args.end(), {"--drop", std::to_string(options.Drop)});
  if (options.Stall) args.push_back("--stall");
  if (!options.TlsCert.empty()) args.insert(args.end(), {"--tls", options.TlsCert, options.TlsKey});
  if (!options.StartTlsReply.empty()) args.insert(args.end(), {"--starttls-reply", options.StartTlsReply});
  if (!options.DataReply.empty()) args.insert(args.end(), {"--data-reply", options.DataReply});
  for (const std::string& r : options.RefuseRcpt) args.insert(args.end(), {"--refuse-rcpt", r});
  if (options.GreetingDelaySeconds > 0)
    args.insert(args.end(), {"--greeting-delay", std::to_string(options.GreetingDelaySeconds)});
  if (options.FailConnections > 0)
    args.insert(args.end(), {"--fail-connections", std::to_string(options.FailConnections)});
  if (options.MaxRcpt > 0) args.insert(args.end(), {"--max-rcpt", std::to_string(options.MaxRcpt)});
  if (!options.SmtpsCert.empty()) args.insert(args.end(), {"--smtps", options.SmtpsCert, options.SmtpsKey});
  if (options.SmtpUtf8) args.push_back("--smtputf8");
  if (!options.Mechanisms.empty()) args.insert(args.end(), {"--mechanisms", options.Mechanisms});
  if (options.WrongScramProof) args.push_back("--wrong-scram-proof");
  if (options.DropMessage > 0) args.insert(args.end(), {"--drop-message", std::to_string(options.DropMessage)});

  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of the child except the two that dup2 places on 0 and 1.
  // Otherwise the child would hold the write end of its own stdin and never see end of file there.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies of these ends. If out[1] stayed open here, the read below would
  // get no end of file when the script dies early, and the wait would run to its timeout.
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];
  if (rc != 0) throw std::runtime_error("cannot start the SMTP test server");

  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // The 15 seconds apply to each wait for output, not to the whole start. A read of zero or less
  // means that the child closed its output, and the check below then reports what had arrived.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
    char buffer[64];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("the SMTP test server did not start: " + line);
  // Skips the five characters of "PORT "; atoi stops at the line end, so "PORT 40123" gives 40123.
  port_ = std::atoi(line.c_str() + 5);
}

TSmtpTestServer::~TSmtpTestServer() {
  // The child is told to stop and then waited for, which also leaves no zombie. folder_ is
  // destroyed after this body, so the server is gone before its files are removed.
  if (stdinFd_ >= 0) close(stdinFd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> TSmtpTestServer::Messages() const {
  std::vector<std::string> found;
  // Counts up from 1 and stops at the first number without a file, so this relies on the server
  // numbering without gaps.
  for (size_t k = 1;; ++k) {
    std::string path = folder_.Path() + "/msg-" + std::to_string(k) + ".eml";
    if (!fs::exists(path)) break;
    found.push_back(path);
  }
  return found;
}

TFields TSmtpTestServer::Envelope(size_t index) const {
  // The index starts at 0 and the files at 1: Envelope(0) reads msg-1.txt, which belongs to
  // msg-1.eml.
  return ParseFields(ReadFile(folder_.Path() + "/msg-" + std::to_string(index + 1) + ".txt"));
}

int TSmtpTestServer::AuthAttempts() const {
  int n = 0;
  while (fs::exists(folder_.Path() + "/auth-" + std::to_string(n + 1) + ".txt")) ++n;
  return n;
}

std::vector<std::string> TSmtpTestServer::AuthMechanisms() const {
  std::vector<std::string> mechanisms;
  for (int k = 1; k <= AuthAttempts(); ++k)
    mechanisms.push_back(
        Field(ParseFields(ReadFile(folder_.Path() + "/auth-" + std::to_string(k) + ".txt")), "mechanism"));
  return mechanisms;
}

TFields CheckMessage(const std::string& messagePath, const std::string& reportPath) {
  // popen passes the line to a shell, so the paths are quoted to survive blanks and special
  // characters.
  std::string command = "/usr/bin/python3 " + ShellQuoted(kScriptDir + "check_message.py") + " " +
                        ShellQuoted(messagePath) + " " + ShellQuoted(reportPath);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  pclose(pipe);
  return ParseFields(text);
}

// Binding to port 0 lets the system pick a free port, which getsockname then tells. The socket
// never listens and is closed again, so the number is not reserved: use it soon.
int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace nuv2xls::test
