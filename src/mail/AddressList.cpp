/*
 * Cuts a recipient text into single addresses and turns an address's domain into the ASCII form
 * SMTP needs. The splitter makes one pass, tracking quotes, comments and angle brackets, and cuts
 * just where none of them is open. The two functions share no state, so either may be called
 * alone.
 */
#include "mail/AddressList.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace nuv2xls {

namespace {

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<std::string> SplitAddressList(std::string_view text) {
  std::vector<std::string> pieces;
  const auto take = [&](size_t from, size_t to) {
    std::string piece = Trimmed(text.substr(from, to - from));
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  bool quoted = false;
  int angle = 0, comment = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++comment;
    } else if (c == ')') {
      if (comment > 0) --comment;
    } else if (comment > 0) {
      // inside a comment only its parentheses count
    } else if (c == '<') {
      ++angle;
    } else if (c == '>') {
      // A stray ">" is ignored: a negative depth would stop later separators from cutting.
      if (angle > 0) --angle;
    } else if ((c == ',' || c == ';') && angle == 0) {
      // For example "Doe, J" <a@b>; c@d gives two pieces, as the comma stands inside quotes.
      take(start, i);
      start = i + 1;
    }
  }
  // An unclosed quote or bracket ends here too, with the rest of the text as one piece.
  if (start < text.size()) take(start, text.size());
  return pieces;
}

std::optional<std::string> EnvelopeAddress(std::string_view address, std::string* why) {
  // The last "@" counts, since a quoted local part may hold one itself.
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const std::string domain(address.substr(at + 1));
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii || domain.empty()) return std::string(address);
  char* converted = nullptr;
  const int rc = idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // Frees the converted name on both return paths; the result below is a copy.
  std::unique_ptr<char, decltype(&idn2_free)> owned(converted, &idn2_free);
  if (rc != IDN2_OK || !converted) {
    if (why) *why = idn2_strerror(rc);
    return std::nullopt;
  }
  return std::string(address.substr(0, at + 1)) + converted;
}

}  // namespace nuv2xls
