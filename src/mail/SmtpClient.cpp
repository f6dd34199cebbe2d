#include "mail/SmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "mail/MailErrors.h"

namespace nuv2xls {

namespace {

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct TUpload {
  const std::string* Data;
  size_t Offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<TUpload*>(user);
  size_t n = std::min(size * count, upload->Data->size() - upload->Offset);
  std::memcpy(buffer, upload->Data->data() + upload->Offset, n);
  upload->Offset += n;
  return n;
}

// A host name or address as it may stand in the URL: no characters that
// would change what the URL says (user info, path, port).
std::string UrlHost(const std::string& host) {
  bool ipv6 = host.find(':') != std::string::npos;
  for (unsigned char c : host) {
    bool bad = c <= 0x20 || c == 0x7F || std::strchr("/\\@?#[]%\"<>`{}|^", c) != nullptr;
    if (bad || (ipv6 && !(std::isxdigit(c) || c == ':' || c == '.')))
      throw ESmtpConnectError("Invalid host name \"" + host + "\"");
  }
  if (host.empty()) throw ESmtpConnectError("Invalid host name \"\"");
  return ipv6 ? "[" + host + "]" : host;
}

std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
    text.replace(pos, secret.size(), "***");
  return text;
}

[[noreturn]] void RaiseFailure(CURL* curl, CURLcode code, const char* detail, const std::string& password) {
  std::string message = detail[0] ? detail : curl_easy_strerror(code);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  message = WithoutSecret(message, password);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
      throw ESmtpConnectError(message);
    case CURLE_OPERATION_TIMEDOUT: {
      // Until the greeting, EHLO, STARTTLS and AUTH are through, the connect
      // time-out is what ran out; afterwards the low-speed limit.
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer == 0) throw ESmtpConnectTimeout(message);
      throw ESmtpTransferTimeout(message);
    }
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      throw ESmtpLoginError(message);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      throw ESmtpTlsError(message);
    default:
      throw ESmtpSendError(message);
  }
}

} // namespace

void SendSmtpMail(const TSmtpServer& server, const TComposedMail& mail) {
  InitCurl();
  const std::string url = "smtp://" + UrlHost(server.Host) + ":" + std::to_string(server.Port);

  std::unique_ptr<CURL, TEasyDeleter> curl(curl_easy_init());
  if (!curl) throw ESmtpError("Cannot create the SMTP client");
  std::unique_ptr<curl_slist, TListDeleter> recipients;
  for (const std::string& to : mail.EnvelopeTo) {
    curl_slist* grown = curl_slist_append(recipients.get(), to.c_str());
    if (!grown) throw ESmtpError("Out of memory");
    recipients.release();
    recipients.reset(grown);
  }

  char detail[CURL_ERROR_SIZE] = {};
  TUpload upload{&mail.Data};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, server.Limits.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, server.Limits.LowSpeedBytesPerSecond);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, server.Limits.LowSpeedSeconds);
  // Waits for a single server reply (and the QUIT at the end) are bounded alike.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, server.Limits.LowSpeedSeconds);
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.CaFile.c_str());
  if (!server.Login.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, server.Login.c_str());
  if (!server.Password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, server.Password.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail.EnvelopeFrom.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.Data.size()));

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) RaiseFailure(c, code, detail, server.Password);
}

} // namespace nuv2xls
