// The client's side of the SASL mechanisms the SMTP client logs in with
// besides PLAIN and LOGIN: CRAM-MD5 (RFC 2195) and SCRAM-SHA-256 (RFC 7677),
// both over OpenSSL's digests. None of them puts the password in a text.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nuv2xls {

std::string Base64Encode(std::string_view bytes);
// Nothing when the text is not whole base64.
std::optional<std::string> Base64Decode(std::string_view text);

// "<user> <hex HMAC-MD5 of the challenge keyed by the password>".
std::string CramMd5Response(const std::string& user, const std::string& password, std::string_view challenge);

// One SCRAM-SHA-256 exchange without channel binding. Every step raises
// ESmtpLoginError (permanent) on a server message that does not fit.
class TScramSha256 {
 public:
  // clientNonce empty: a random one.
  TScramSha256(std::string user, std::string password, std::string clientNonce = {});
  std::string ClientFirst() const;  // "n,,n=<user>,r=<nonce>"
  std::string ClientFinal(std::string_view serverFirst);
  // Whether the server's final message proves that it knows the password.
  bool ServerFinalIsValid(std::string_view serverFinal) const;

  // Iteration counts above this are refused: a hostile server must not hold the task.
  static constexpr long kMaxIterations = 1000000;

 private:
  std::string user_, password_, clientNonce_;
  std::string authMessage_, serverSignature_;
};

}  // namespace nuv2xls
