// Failures of report mailing. Each carries one English message; none ever
// holds the SMTP password. An SMTP failure also says whether it is temporary
// (connection, time-out, a 4xx reply: worth sending again later) or
// permanent (a 5xx reply, an untrusted certificate, a refused login).
#pragma once
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuv2xls {

class EMailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of the settings file that cannot be used (a port that is not a number).
class EMailSettingsError : public EMailError {
 public:
  using EMailError::EMailError;
};

// The message cannot be put together (the report cannot be read, no recipient).
class EMailComposeError : public EMailError {
 public:
  using EMailError::EMailError;
};

// Everything the SMTP dialogue can raise.
class ESmtpError : public EMailError {
 public:
  explicit ESmtpError(const std::string& message, bool temporary = true) : EMailError(message), temporary_(temporary) {}
  bool Temporary() const { return temporary_; }

 private:
  bool temporary_;
};
class ESmtpConnectError : public ESmtpError {  // refused, unreachable, unknown host
 public:
  using ESmtpError::ESmtpError;
};
class ESmtpConnectTimeout : public ESmtpError {  // no TCP connection within the connect time-out
 public:
  using ESmtpError::ESmtpError;
};
class ESmtpTlsError : public ESmtpError {  // STARTTLS refused or failed, certificate not trusted, TLS required
 public:
  using ESmtpError::ESmtpError;
};
class ESmtpLoginError : public ESmtpError {  // the server refused the user name or password
 public:
  using ESmtpError::ESmtpError;
};
class ESmtpTransferTimeout : public ESmtpError {  // no reply in time, or the message bound ran out
 public:
  using ESmtpError::ESmtpError;
};
class ESmtpSendError : public ESmtpError {  // refused sender, recipients or data; dropped connection
 public:
  using ESmtpError::ESmtpError;
  // Every recipient refused; deferred: "a@b" of those refused for a temporary cause.
  ESmtpSendError(const std::string& message, std::vector<std::string> deferred)
      : ESmtpError(message, !deferred.empty()), deferred_(std::move(deferred)) {}
  const std::vector<std::string>& Deferred() const { return deferred_; }

 private:
  std::vector<std::string> deferred_;
};
class ESmtpStopped : public ESmtpError {  // the task was asked to stop during the transfer
 public:
  using ESmtpError::ESmtpError;
};

}  // namespace nuv2xls
