// Test helpers: a real SMTP server on 127.0.0.1 (tests/mail/smtp_server.py
// under /usr/bin/python3), the Python reader of received messages and
// scratch folders.
#pragma once
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

namespace nuv2xls::test {

using TFields = std::vector<std::pair<std::string, std::string>>;

TFields ParseFields(const std::string& text);
std::string Field(const TFields& fields, const std::string& key);  // first value, "" when absent
std::vector<std::string> FieldValues(const TFields& fields, const std::string& key);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed with its content.
class TScratchFolder {
 public:
  TScratchFolder();
  ~TScratchFolder();
  const std::string& Path() const { return path_; }
  std::string Make(const std::string& relative) const;  // creates the folders; returns the full path

 private:
  std::string path_;
};

struct TServerOptions {
  std::string Auth;  // "user:password"
  bool RejectLogin = false;
  int Drop = 0;
  bool Stall = false;
  std::string TlsCert, TlsKey;
  std::string StartTlsReply;            // offer STARTTLS and answer it so ("454 ...")
  std::string DataReply;                // the reply to the end of the data ("554 ...")
  std::vector<std::string> RefuseRcpt;  // "address=reply"
  double GreetingDelaySeconds = 0;
  int FailConnections = 0;          // the first N connections get 421 and are closed
  int MaxRcpt = 0;                  // 452 past this many recipients in a transaction
  std::string SmtpsCert, SmtpsKey;  // implicit TLS with this certificate
  bool SmtpUtf8 = false;
  std::string Mechanisms;  // "CRAM-MD5,PLAIN": the AUTH mechanisms offered
  bool WrongScramProof = false;
  int DropMessage = 0;  // the connection closed in the middle of this DATA (1: the first)
};

class TSmtpTestServer {
 public:
  explicit TSmtpTestServer(const TServerOptions& options = {});
  ~TSmtpTestServer();
  TSmtpTestServer(const TSmtpTestServer&) = delete;
  TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

  int Port() const { return port_; }
  // The saved messages, in the order received (msg-1.eml, msg-2.eml, ...).
  std::vector<std::string> Messages() const;
  TFields Envelope(size_t index) const;             // of Messages()[index]
  int AuthAttempts() const;                         // AUTH commands the server received
  std::vector<std::string> AuthMechanisms() const;  // of each AUTH command, in order

 private:
  TScratchFolder folder_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
};

// Fields printed by check_message.py for a received message and the report file.
TFields CheckMessage(const std::string& messagePath, const std::string& reportPath);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace nuv2xls::test
