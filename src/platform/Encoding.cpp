/*
 * Converts text between UTF-8, UTF-16, cp1251 and cp866. DecodeUtf8 is the strict reader that
 * validation, encoding and the building of the reverse tables rest on; the UTF-16 path turns to it
 * when its shortcuts do not apply. Each code page is a TCodePage built on first use and shared
 * afterwards: iconv runs only during that build, and later conversions are table lookups.
 * Malformed text yields a replacement character or "?" instead of an error, but a code page that
 * iconv cannot open throws.
 */
#include "platform/Encoding.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nuv2xls {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point, or -1 for an
// invalid sequence, and advances i past what it consumed.
long DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  long cp;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and bytes above 0xF4 only values past
  // U+10FFFF, so neither counts as a lead byte. The mask keeps the lead's payload bits: for D0 96
  // that is 0x10, and 0x10 << 6 | 0x16 gives 0x416.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return -1;
  }
  // Every failure steps over one byte only, so a valid character right after a broken lead is
  // still found and a caller's loop keeps advancing.
  if (i + len > text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = byte(i + k);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms (E0 80 80), values above U+10FFFF (F4 90 80 80) and encoded surrogates (ED A0
  // 80) pass the byte checks above and are refused here by value.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

// Expects a code point up to 0x10FFFF that is no surrogate; nothing is checked here, and
// Utf16ToUtf8 replaces lone surrogates before calling.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A single-byte code page decoded through iconv once, into a table.
class TCodePage {
 public:
  explicit TCodePage(const char* name) {
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("Code page not available");
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[8];
      char* pin = &in;
      char* pout = out;
      size_t inLeft = 1, outLeft = sizeof out;
      // Returns the converter to its initial state, so that nothing left by a failed byte affects
      // the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1))
        table_[b] = "\xEF\xBF\xBD";
      else
        table_[b].assign(out, pout);
    }
    iconv_close(cd);
    // The reverse table: each character of the upper half once, with its
    // lowest byte.
    for (int b = 0x80; b < 256; ++b) {
      size_t i = 0;
      const long cp = DecodeUtf8(table_[b], i);
      if (cp >= 0 && i == table_[b].size()) bytes_.emplace_back(cp, static_cast<char>(b));
    }
    // The stable sort keeps equal code points in byte order, so unique leaves the lowest byte, and
    // Encode can then search by code point.
    std::stable_sort(bytes_.begin(), bytes_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bytes_.erase(
        std::unique(bytes_.begin(), bytes_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        bytes_.end());
  }
  std::string Decode(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) out += table_[c];
    return out;
  }
  std::string Encode(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
      long cp = DecodeUtf8(utf8, i);
      // ASCII is copied directly because bytes_ covers only the upper half.
      if (cp >= 0 && cp < 0x80) {
        out += static_cast<char>(cp);
        continue;
      }
      auto at = std::lower_bound(bytes_.begin(), bytes_.end(), cp, [](const auto& e, long c) { return e.first < c; });
      out += cp >= 0 && at != bytes_.end() && at->first == cp ? at->second : '?';
    }
    return out;
  }

 private:
  std::string table_[256];
  std::vector<std::pair<long, char>> bytes_;  // code point, byte; by code point
};

// Built on the first call; if the constructor throws, the next call tries again.
const TCodePage& Cp1251() {
  static const TCodePage cp("CP1251");
  return cp;
}
const TCodePage& Cp866() {
  static const TCodePage cp("CP866");
  return cp;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size())
    if (DecodeUtf8(text, i) < 0) return false;
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  Utf8ToUtf16(text, out);
  return out;
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
  // A byte never gives more than one UTF-16 unit (four give two), so the
  // text's size bounds the result.
  out.resize(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = p[i];
    if (c < 0x80) {  // ASCII needs no decoding
      out[n++] = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && i + 1 < text.size() && (p[i + 1] & 0xC0) == 0x80) {  // Cyrillic and the like
      out[n++] = static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    long cp = DecodeUtf8(text, i);
    if (cp < 0) cp = 0xFFFD;
    // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper bits
    // give D83D and lower ten bits DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  out.resize(n);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned long cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view text) { return Cp1251().Decode(text); }
std::string Cp866ToUtf8(std::string_view text) { return Cp866().Decode(text); }
std::string Utf8ToCp1251(std::string_view text) { return Cp1251().Encode(text); }
std::string Utf8ToCp866(std::string_view text) { return Cp866().Encode(text); }

std::string DecodeWindowsText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // UTF-8 has to be tried first: the cp1251 table has an entry for every byte, so that decoding
  // never shows that it was the wrong choice.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Cp1251ToUtf8(bytes);
}

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] exists here because the text is longer than maxBytes. Stepping back over
  // continuation bytes stops at a lead byte, which is cut off as well: D0 96 D0 B0 with maxBytes 3
  // gives end 2, the first letter alone.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace nuv2xls
