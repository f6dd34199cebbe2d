/*
 * Builds a GMime message from a TReportMail and returns its bytes together with the SMTP envelope.
 * ComposeReportMail sets the subject and sender, takes the recipients piece by piece, adds the id,
 * date and parts, and serializes last, when nothing changes any more. Texts bound for headers
 * first pass through OneLineHeaderText. A failure raises EMailComposeError, and the TGRef owners
 * then release the GObjects built so far.
 */
#include "mail/ReportMessage.h"

#include <gmime/gmime.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "mail/AddressList.h"
#include "mail/MailErrors.h"
#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

constexpr const char* kHeaderCharset = "windows-1251";

// The flag makes this cheap to call before every message; a concurrent first caller waits until
// the initialization is done.
void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Owns one reference of a GObject.
template <typename T>
class TGRef {
 public:
  // Takes over the caller's reference without adding one, so a borrowed pointer must not be
  // wrapped here. Copying is disabled because two owners would release the same reference twice.
  explicit TGRef(T* object) : object_(object) {}
  TGRef(const TGRef&) = delete;
  TGRef& operator=(const TGRef&) = delete;
  ~TGRef() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }

 private:
  T* object_;
};

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EMailComposeError("Cannot open file \"" + path + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EMailComposeError("Cannot read file \"" + path + "\"");
  return bytes;
}

// Lines split at CR, LF or CR LF, joined with LF (the writer makes them CR LF).
std::string BodyLines(std::string_view text) {
  // "a\r\nb\rc" becomes "a\nb\nc\n": a CR LF pair counts as one break, and a missing final line
  // end is added. Empty text stays empty.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

bool UsableEnvelopeAddress(std::string_view addr) {
  if (addr.empty()) return false;
  // unsigned char matters here: as negative values, bytes from 0x80 up would fall under c <= 0x20
  // and an address in UTF-8 would be refused.
  for (unsigned char c : addr)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  return true;
}

// A recipient's address has a local part and a domain.
bool UsableRecipient(InternetAddressMailbox* mailbox) {
  const char* raw = internet_address_mailbox_get_addr(mailbox);
  const std::string addr = raw ? raw : "";
  const size_t at = addr.rfind('@');
  // The last "@" separates the domain, since a quoted local part may contain one itself. "@b" and
  // "a@" both fail.
  return UsableEnvelopeAddress(addr) && at != std::string::npos && at > 0 && at + 1 < addr.size();
}

// Every mailbox of a parsed list, groups opened, in order.
void CollectMailboxes(InternetAddressList* list, std::vector<InternetAddressMailbox*>& out) {
  // The collected pointers are borrowed from the list, so they are valid only while the parsed
  // list lives. The charset is set on the address objects themselves and therefore stays with them
  // when they are appended to the message.
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    internet_address_set_charset(address, kHeaderCharset);
    if (INTERNET_ADDRESS_IS_GROUP(address))
      CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    else if (INTERNET_ADDRESS_IS_MAILBOX(address))
      out.push_back(INTERNET_ADDRESS_MAILBOX(address));
  }
}

std::string MessageIdDomain(const std::string& fromAddress) {
  size_t at = fromAddress.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : fromAddress.substr(at + 1);
  // A sender without "@", with nothing after it, or with a domain that would break the id's angle
  // brackets gets "localhost", so an empty sender still yields a message id.
  return UsableEnvelopeAddress(domain) ? domain : "localhost";
}

GMimeObject* NewTextPart(const std::string& bodyText) {
  GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
  // The bytes must be in the charset declared below. They go into the part unencoded;
  // quoted-printable is applied when the message is written. The caller owns the returned
  // reference.
  std::string bytes = Utf8ToCp1251(BodyLines(bodyText));
  TGRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  TGRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(text), content.get());
  g_mime_text_part_set_charset(text, "Windows-1251");
  g_mime_part_set_content_encoding(GMIME_PART(text), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return GMIME_OBJECT(text);
}

// The media type of a report by its extension (the template's): .xls, or
// the Office Open XML workbook, with or without macros.
const char* AttachmentSubtype(const std::string& path) {
  // Without a dot rfind gives npos, which min turns into the path's size: the extension is then
  // empty and the type falls through to the .xls one.
  std::string extension = path.substr(std::min(path.size(), path.rfind('.')));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  if (extension == ".xlsx") return "vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (extension == ".xlsm") return "vnd.ms-excel.sheet.macroEnabled.12";
  return "vnd.ms-excel";
}

GMimeObject* NewAttachment(const std::string& path) {
  // Read before the part is created: the part is a bare pointer until it is returned, and an
  // exception from the read would leak it.
  std::string bytes = ReadWholeFile(path);
  GMimePart* part = g_mime_part_new_with_type("application", AttachmentSubtype(path));
  TGRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  TGRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
  // A file name may contain control characters too, so it is treated like any other header text.
  g_mime_part_set_filename(part, OneLineHeaderText(BaseName(path)).c_str());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

// GMime labels the encoded words of an unstructured header with the iconv
// name "CP1251"; the registered name is "windows-1251", which its text
// encoder does use. So the subject is encoded with that and folded at the
// blanks between words.
void SetSubject(GMimeMessage* message, const std::string& subject) {
  // This call also creates the header whose raw value is replaced below; if the encoding yields
  // nothing, GMime's own form stays.
  g_mime_message_set_subject(message, subject.c_str(), kHeaderCharset);
  char* encoded = g_mime_utils_header_encode_text(nullptr, subject.c_str(), kHeaderCharset);
  if (!encoded) return;
  // Tokens start at a blank; a line is broken before a token's blank, so
  // unfolding gives back exactly the encoded text.
  std::string_view text = encoded;
  // A raw value carries everything after the colon: the leading blank, the folds and, at the end,
  // the closing line end.
  std::string raw = " ";
  size_t lineLength = std::strlen("Subject: ");
  size_t start = 0;
  while (start < text.size()) {
    size_t next = text.find(' ', start + 1);
    if (next == std::string_view::npos) next = text.size();
    std::string_view token = text.substr(start, next - start);
    // The count includes "Subject: " and each token's blank. After a first token of 40 characters
    // the line has 49; a next token of 41 would make 90, so it starts a new line of 41. The first
    // token is never moved, however long, as that would leave the header's first line blank.
    if (start > 0 && lineLength + token.size() > 76) {
      raw += '\n';
      lineLength = 0;
    }
    raw += token;
    lineLength += token.size();
    start = next;
  }
  // text is a view into this buffer, so it is freed only after the loop.
  g_free(encoded);
  raw += '\n';
  GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), "Subject");
  if (header) g_mime_header_set_raw_value(header, raw.c_str());
}

std::string WriteMessage(GMimeMessage* message) {
  GMimeFormatOptions* options = g_mime_format_options_new();
  // Turns the bare LF of the body and of the folded subject into the CR LF that SMTP requires.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  TGRef<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out.get());
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  // The byte array belongs to the stream, so it is copied before out releases it; the explicit
  // length keeps the copy independent of any terminator.
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace

std::string QuotedList(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "\"" : ", \"") + text + "\"";
  return out;
}

std::string OneLineHeaderText(std::string text) {
  // A tab is kept, and bytes from 0x80 up are untouched, so UTF-8 sequences survive. Each
  // replacement is one for one and the length does not change.
  for (char& c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = ' ';
  return text;
}

TComposedMail ComposeReportMail(const TReportMail& mail) {
  InitGMime();
  TComposedMail result;
  TGRef<GMimeMessage> message(g_mime_message_new(TRUE));

  SetSubject(message.get(), OneLineHeaderText(mail.Subject));

  const std::string fromAddress = OneLineHeaderText(mail.FromAddress);
  InternetAddress* from = internet_address_mailbox_new(OneLineHeaderText(mail.FromName).c_str(), fromAddress.c_str());
  internet_address_set_charset(from, kHeaderCharset);
  internet_address_list_add(g_mime_message_get_from(message.get()), from);
  // The message's list holds its own reference, so ours is given up here, before the address check
  // below can raise.
  g_object_unref(from);
  if (!fromAddress.empty()) {
    std::string why;
    const std::optional<std::string> envelope = EnvelopeAddress(fromAddress, &why);
    if (!UsableEnvelopeAddress(fromAddress) || !envelope)
      throw EMailComposeError("Invalid sender address \"" + fromAddress + "\"" + (why.empty() ? "" : " (" + why + ")"));
    result.EnvelopeFrom = "<" + *envelope + ">";
  } else {
    // An empty sender is allowed and becomes the null reverse path, to which no bounce is sent.
    result.EnvelopeFrom = "<>";
  }

  // Each piece of the list on its own, so that ";" separates like "," and a
  // piece that is no address is named instead of being dropped.
  const std::string addresses = OneLineHeaderText(mail.Addresses);
  // Borrowed from the message, hence no TGRef.
  InternetAddressList* to = g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO);
  for (const std::string& piece : SplitAddressList(addresses)) {
    TGRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, piece.c_str()));
    std::vector<InternetAddressMailbox*> mailboxes;
    if (parsed.get()) CollectMailboxes(parsed.get(), mailboxes);
    // A piece counts as a whole: if one mailbox of a group is unusable, the entire piece is
    // reported and none of its addresses are used. That is why its envelope entries are gathered
    // in a local list first.
    bool usable = !mailboxes.empty();
    std::vector<std::string> envelope;
    std::string why;
    for (InternetAddressMailbox* mailbox : mailboxes) {
      usable = usable && UsableRecipient(mailbox);
      const std::optional<std::string> converted =
          usable ? EnvelopeAddress(internet_address_mailbox_get_addr(mailbox), &why) : std::nullopt;
      usable = usable && converted;
      if (usable) envelope.push_back("<" + *converted + ">");
    }
    if (!usable) {
      result.UnparsedAddresses.push_back(why.empty() ? piece : piece + " (" + why + ")");
      continue;
    }
    // Envelope and To header are extended together, so a refused piece appears in neither.
    result.EnvelopeTo.insert(result.EnvelopeTo.end(), envelope.begin(), envelope.end());
    internet_address_list_append(to, parsed.get());
  }
  // Unusable pieces alone do not stop the mail; they are returned in UnparsedAddresses as long as
  // one address remains.
  if (result.EnvelopeTo.empty()) {
    std::string message = "No recipient address in \"" + addresses + "\"";
    if (!result.UnparsedAddresses.empty()) message += " (not an address: " + QuotedList(result.UnparsedAddresses) + ")";
    throw EMailComposeError(message);
  }

  char* messageId = g_mime_utils_generate_message_id(MessageIdDomain(fromAddress).c_str());
  g_mime_message_set_message_id(message.get(), messageId);
  g_free(messageId);

  GDateTime* now = g_date_time_new_now_utc();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);

  TGRef<GMimeObject> text(NewTextPart(mail.BodyText));
  // Without a report the text part is the message's content itself; with one, "mixed" holds the
  // text first and the attachment second, the order in which readers show them.
  if (mail.ReportPath.empty()) {
    g_mime_message_set_mime_part(message.get(), text.get());
  } else {
    TGRef<GMimeMultipart> parts(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(parts.get(), text.get());
    TGRef<GMimeObject> attachment(NewAttachment(mail.ReportPath));
    g_mime_multipart_add(parts.get(), attachment.get());
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(parts.get()));
  }

  result.Data = WriteMessage(message.get());
  return result;
}

}  // namespace nuv2xls
