/*
 * Computes the client's answers for CRAM-MD5 and SCRAM-SHA-256, along with the base64 they travel
 * in. The class works on plain SCRAM messages; encoding them for the wire is left to the caller.
 * One TScramSha256 serves one exchange in a fixed order: ClientFirst, ClientFinal with the
 * server's reply, then ServerFinalIsValid, which compares against the signature ClientFinal
 * stored.
 */
#include "mail/SmtpAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>

#include "mail/MailErrors.h"

namespace nuv2xls {

namespace {

std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &length))
    throw ESmtpLoginError("the digest for the login is not available", false);
  // The digest is raw bytes and may contain zeros, so the length is passed on: 16 bytes for MD5,
  // 32 for SHA-256.
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string Sha256(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &length, EVP_sha256(), nullptr))
    throw ESmtpLoginError("the digest for the login is not available", false);
  return std::string(reinterpret_cast<char*>(out), length);
}

// "=" and "," of a SCRAM user name as "=3D" and "=2C".
std::string ScramName(const std::string& user) {
  std::string out;
  // Both characters have a meaning in SCRAM's attribute syntax, so "a,b=c" becomes "a=2Cb=3Dc".
  // Replacing per character keeps the "=" of an inserted "=2C" from being escaped again.
  for (char c : user) out += c == '=' ? "=3D" : c == ',' ? "=2C" : std::string(1, c);
  return out;
}

[[noreturn]] void RaiseScram(const std::string& why) {
  throw ESmtpLoginError("SCRAM-SHA-256: " + why, /*temporary=*/false);
}

// The value of "<key>=" among the comma-separated attributes; nothing when absent.
std::optional<std::string> Attribute(std::string_view message, char key) {
  size_t pos = 0;
  while (pos <= message.size()) {
    size_t end = message.find(',', pos);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view item = message.substr(pos, end - pos);
    // Only the "=" after the key separates, so base64 padding stays in the value. "s=" yields an
    // empty string, which differs from an absent attribute.
    if (item.size() >= 2 && item[0] == key && item[1] == '=') return std::string(item.substr(2));
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  // Four characters for every three bytes begun, plus one for the zero EVP_EncodeBlock appends. 18
  // bytes need 25 places and are cut to 24.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > 1 << 16) return std::nullopt;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      // "=" may stand only in the last two places, and nothing else may follow it: "QQ==" passes,
      // "Q=Q=" and "QQ=Q" do not.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
    } else if (padding > 0 || !(std::isalnum(c) || c == '+' || c == '/')) {
      return std::nullopt;
    }
  }
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) < padding) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives n = 3, and taking off 2 leaves the
  // single byte "A".
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

std::string CramMd5Response(const std::string& user, const std::string& password, std::string_view challenge) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : Hmac(EVP_md5(), password, challenge)) {
    // High half first, in lower case: byte 0xA7 becomes "a7", so the digest takes 32 characters.
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return user + " " + hex;
}

TScramSha256::TScramSha256(std::string user, std::string password, std::string clientNonce)
    : user_(std::move(user)), password_(std::move(password)), clientNonce_(std::move(clientNonce)) {
  if (clientNonce_.empty()) {
    // 18 bytes make exactly 24 base64 characters without padding, and base64 has no comma that
    // could end the "r=" attribute early.
    unsigned char random[18];
    if (RAND_bytes(random, sizeof random) != 1) RaiseScram("no random nonce");
    clientNonce_ = Base64Encode(std::string_view(reinterpret_cast<char*>(random), sizeof random));
  }
}

std::string TScramSha256::ClientFirst() const { return "n,,n=" + ScramName(user_) + ",r=" + clientNonce_; }

std::string TScramSha256::ClientFinal(std::string_view serverFirst) {
  if (Attribute(serverFirst, 'm')) RaiseScram("the server asks for an extension");
  const std::optional<std::string> nonce = Attribute(serverFirst, 'r');
  const std::optional<std::string> saltText = Attribute(serverFirst, 's');
  const std::optional<std::string> iterationText = Attribute(serverFirst, 'i');
  if (!nonce || !saltText || !iterationText) RaiseScram("the server's challenge is incomplete");
  // The nonce must begin with ours and add something to it, which ties the reply to this exchange.
  // For "abc", "abcXYZ" passes and "abc" does not.
  if (nonce->size() <= clientNonce_.size() || nonce->compare(0, clientNonce_.size(), clientNonce_) != 0)
    RaiseScram("the server's nonce does not continue ours");
  const std::optional<std::string> salt = Base64Decode(*saltText);
  if (!salt || salt->empty()) RaiseScram("the server's salt is not base64");
  long iterations = 0;
  for (char c : *iterationText) {
    // Testing the bound before multiplying keeps the value below about ten million however many
    // digits arrive. An empty count stays 0 and is refused after the loop.
    if (c < '0' || c > '9' || iterations > kMaxIterations) RaiseScram("the server's iteration count is unusable");
    iterations = iterations * 10 + (c - '0');
  }
  if (iterations < 1 || iterations > kMaxIterations) RaiseScram("the server's iteration count is unusable");

  unsigned char salted[32];
  if (PKCS5_PBKDF2_HMAC(password_.data(), static_cast<int>(password_.size()),
                        reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                        static_cast<int>(iterations), EVP_sha256(), sizeof salted, salted) != 1)
    RaiseScram("the key derivation failed");
  const std::string_view saltedKey(reinterpret_cast<char*>(salted), sizeof salted);
  const std::string withoutProof = "c=biws,r=" + *nonce;  // "biws": base64 of "n,,"
  // Both sides sign this text, so it must repeat the exchanged messages byte for byte; substr(3)
  // drops the leading "n,,", which is not part of it.
  authMessage_ = ClientFirst().substr(3) + "," + std::string(serverFirst) + "," + withoutProof;
  const std::string clientKey = Hmac(EVP_sha256(), saltedKey, "Client Key");
  const std::string signature = Hmac(EVP_sha256(), Sha256(clientKey), authMessage_);
  std::string proof = clientKey;
  // Both strings are 32 bytes long. A server that stores only the hash of the client key can undo
  // the XOR with the signature, hash the result and compare, so the key itself is never sent.
  for (size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<char>(proof[i] ^ signature[i]);
  serverSignature_ = Hmac(EVP_sha256(), Hmac(EVP_sha256(), saltedKey, "Server Key"), authMessage_);
  // saltedKey is a view of this buffer, so it is wiped only after the last key is derived.
  OPENSSL_cleanse(salted, sizeof salted);
  return withoutProof + ",p=" + Base64Encode(proof);
}

bool TScramSha256::ServerFinalIsValid(std::string_view serverFinal) const {
  const std::optional<std::string> verifier = Attribute(serverFinal, 'v');
  const std::optional<std::string> signature = verifier ? Base64Decode(*verifier) : std::nullopt;
  // An empty stored signature means ClientFinal has not completed, and nothing is accepted then.
  // The sizes are compared first because CRYPTO_memcmp reads the same length from both; its
  // running time does not depend on where they differ.
  return signature && !serverSignature_.empty() && signature->size() == serverSignature_.size() &&
         CRYPTO_memcmp(signature->data(), serverSignature_.data(), signature->size()) == 0;
}

}  // namespace nuv2xls
