/*
 * Reads values out of a text under the control of a format string. A scanner object walks two
 * cursors, one through the input and one through the format, and handles one literal part or one
 * conversion at a time until a step fails or the format ends. Each conversion is first decoded
 * into a small specification, then matched against the input, and its value is handed to the
 * storing functions together with the size prefix. Both cursors only move forward: what a failed
 * conversion has consumed is not given back, and values stored earlier stay.
 */
#include "platform/ScanFormatted.h"

#include <bitset>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ScanFormattedStore.h"

namespace nuv2xls {

namespace {

using scan::TSizePrefix;

// Stands for "no width given"; the loops compare against it like any other width and end at the
// NUL instead.
constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

// Every control character counts as blank, but NUL does not, so the skipping loops stop at the end
// of the text.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base, so the test "digit < base" also fails for other characters and for the
  // terminating NUL.
  return 99;
}

// strncmp stops at the input's NUL, so it never reads past the text.
bool StartsWith(const unsigned char* text, const char* word) {
  return std::strncmp(reinterpret_cast<const char*>(text), word, std::strlen(word)) == 0;
}

enum class TKind { Integer, Pointer, Float, Chars, String, Set, Position, Stop };

struct TConversionSpec {
  bool Suppressed = false;
  size_t Width = kUnlimited;
  TSizePrefix Size = TSizePrefix::None;
  bool HasPrefix = false;
  TKind Kind = TKind::Integer;
  int Base = 10;  // 0: taken from the text ("i")
  std::bitset<256> Set;
};

class TScanner {
 public:
  // Null texts are read as empty ones. A null destination array counts as having no places, so the
  // first conversion that is not suppressed ends the scan.
  TScanner(const char* input, const char* format, void* const* destinations, size_t count)
      : start_(reinterpret_cast<const unsigned char*>(input ? input : "")),
        in_(start_),
        fmt_(reinterpret_cast<const unsigned char*>(format ? format : "")),
        destinations_(destinations),
        destinationCount_(destinations ? count : 0) {}

  int Run() {
    while (Step()) {}
    // The end of the input matters only when nothing was counted: "%d" gives -1 on "" but 0 on
    // "x", and "%*d" on "12" gives -1 as well.
    return count_ == 0 && *in_ == 0 ? -1 : count_;
  }

 private:
  // One literal part or one conversion; false ends the scan.
  bool Step() {
    const unsigned char f = *fmt_;
    if (f == 0) return false;
    if (IsBlank(f)) {
      while (IsBlank(*fmt_)) ++fmt_;
      while (IsBlank(*in_)) ++in_;
      return true;
    }
    // Unlike a conversion such as "%d", a literal percent sign does not skip blanks in front of
    // it.
    if (f == '%' && fmt_[1] == '%') {
      if (*in_ != '%') return false;
      ++in_;
      fmt_ += 2;
      return true;
    }
    if (f == '%') {
      ++fmt_;
      return Conversion();
    }
    if (*in_ != f) return false;
    ++in_;
    ++fmt_;
    return true;
  }

  bool Conversion() {
    TConversionSpec conversion;
    if (!ReadConversionSpec(conversion)) return false;
    void* destination = nullptr;
    if (!conversion.Suppressed) {
      // Checked before any input is consumed. For a suppressed conversion the pointer stays null,
      // which tells the converters to read without storing.
      if (next_ >= destinationCount_ || destinations_[next_] == nullptr) return false;
      destination = destinations_[next_];
    }
    // Characters, sets and positions see blanks as ordinary input, so only the other kinds skip
    // them. The set has to be read here, because its members stand in the format behind the letter
    // and the format cursor must pass its "]".
    switch (conversion.Kind) {
      case TKind::Integer:
      case TKind::Pointer:
      case TKind::Float:
      case TKind::String:
      case TKind::Stop:
        while (IsBlank(*in_)) ++in_;
        break;
      case TKind::Chars:
        if (conversion.Width == kUnlimited) conversion.Width = 1;
        break;
      case TKind::Set:
        if (!ReadSet(conversion.Set)) return false;
        break;
      case TKind::Position: break;
    }
    // Every kind needs at least one character left, the position included.
    if (*in_ == 0) return false;
    if (!Convert(conversion, destination)) return false;
    if (!conversion.Suppressed) {
      // A position uses up a place but is left out of the result.
      ++next_;
      if (conversion.Kind != TKind::Position) ++count_;
    }
    return true;
  }

  // Reads the parts in their fixed order: "*", width, size prefix, letter. A set's members are
  // left for ReadSet.
  bool ReadConversionSpec(TConversionSpec& conversion) {
    if (*fmt_ == '*') {
      conversion.Suppressed = true;
      ++fmt_;
    }
    if (*fmt_ >= '0' && *fmt_ <= '9') {
      size_t width = 0;
      while (*fmt_ >= '0' && *fmt_ <= '9') {
        // Saturates instead of overflowing: once above a hundredth of the maximum, the width
        // becomes a tenth of it and stays there however many digits follow.
        width = width > kUnlimited / 100 ? kUnlimited / 10 : width * 10 + (*fmt_ - '0');
        ++fmt_;
      }
      // A written width of 0 is invalid; it does not mean "no limit".
      if (width == 0) return false;
      conversion.Width = width;
    }
    ReadSizePrefix(conversion);
    const unsigned char letter = *fmt_;
    if (letter == 0) return false;
    ++fmt_;
    return DecodeLetter(letter, conversion);
  }

  void ReadSizePrefix(TConversionSpec& conversion) {
    conversion.HasPrefix = true;
    switch (*fmt_) {
      case 'h':
        conversion.Size = TSizePrefix::h;
        ++fmt_;
        return;
      case 'H':
        conversion.Size = TSizePrefix::H;
        ++fmt_;
        return;
      case 'L':
        conversion.Size = TSizePrefix::L;
        ++fmt_;
        return;
      case 'l': break;
      default: conversion.HasPrefix = false; return;
    }
    ++fmt_;
    // "l" may be the start of a longer prefix, so the characters after it are tried first: "l16d"
    // stores like "hd", and "ld" stays a plain l. The format's NUL ends each comparison.
    const char* rest = reinterpret_cast<const char*>(fmt_);
    if (*rest == 'l') {
      conversion.Size = TSizePrefix::L;
      fmt_ += 1;
    } else if (std::strncmp(rest, "64", 2) == 0) {
      conversion.Size = TSizePrefix::L;
      fmt_ += 2;
    } else if (std::strncmp(rest, "32", 2) == 0) {
      conversion.Size = TSizePrefix::l;
      fmt_ += 2;
    } else if (std::strncmp(rest, "16", 2) == 0) {
      conversion.Size = TSizePrefix::h;
      fmt_ += 2;
    } else if (*rest == '8') {
      conversion.Size = TSizePrefix::H;
      fmt_ += 1;
    } else
      conversion.Size = TSizePrefix::l;
  }

  // Upper and lower case letters mean the same. False for an unknown letter or for a prefix the
  // conversion does not take, which ends the scan before any input is read.
  static bool DecodeLetter(unsigned char letter, TConversionSpec& conversion) {
    const bool wide = conversion.Size == TSizePrefix::H || conversion.Size == TSizePrefix::L;
    switch (letter == 'M' ? 'm' : std::tolower(letter)) {
      case 'd':
      case 'u':
        conversion.Kind = TKind::Integer;
        conversion.Base = 10;
        return true;
      case 'i':
        conversion.Kind = TKind::Integer;
        conversion.Base = 0;
        return true;
      case 'o':
        conversion.Kind = TKind::Integer;
        conversion.Base = 8;
        return true;
      case 'x':
        conversion.Kind = TKind::Integer;
        conversion.Base = 16;
        return true;
      case 'p':
        conversion.Kind = TKind::Pointer;
        conversion.Base = 16;
        return !conversion.HasPrefix;
      case 'e':
      case 'f':
      case 'g': conversion.Kind = TKind::Float; return true;
      case 'c': conversion.Kind = TKind::Chars; return !conversion.HasPrefix;
      case 's': conversion.Kind = TKind::String; return !wide;
      case '[': conversion.Kind = TKind::Set; return !wide;
      case 'n': conversion.Kind = TKind::Position; return true;
      case 'm': conversion.Kind = TKind::Stop; return !conversion.HasPrefix;
      default: return false;
    }
  }

  // The set after "[" up to its "]"; false when the format does not close it.
  bool ReadSet(std::bitset<256>& set) {
    bool complement = false;
    if (*fmt_ == '^') {
      complement = true;
      ++fmt_;
    }
    // Directly after "[" or "[^" these two are plain members, so "[]a]" holds "]" and "a".
    if (*fmt_ == ']' || *fmt_ == '-') set.set(*fmt_++);
    while (*fmt_ != ']') {
      if (*fmt_ == 0) return false;
      const unsigned char first = *fmt_++;
      // A "-" makes a range only between two members; in "[a-]" it is a member itself.
      if (*fmt_ == '-' && fmt_[1] != ']' && fmt_[1] != 0) {
        unsigned char last = fmt_[1];
        // The ends may come in either order: "z-a" is the same range as "a-z".
        unsigned char low = first < last ? first : last, high = first < last ? last : first;
        // The counter is wider than a byte; an unsigned char could never pass a high end of 255
        // and the loop would not finish.
        for (unsigned c = low; c <= high; ++c) set.set(c);
        fmt_ += 2;
      } else {
        set.set(first);
      }
    }
    ++fmt_;
    if (complement) set.flip();
    // Flipping has switched NUL on; the end of the input must never be a member.
    set.reset(0);
    return true;
  }

  bool Convert(const TConversionSpec& conversion, void* destination) {
    switch (conversion.Kind) {
      case TKind::Integer:
      case TKind::Pointer: return ConvertInteger(conversion, destination);
      case TKind::Float: return ConvertFloat(conversion, destination);
      case TKind::Chars: {
        // Input shorter than the width is no failure: "%5c" on "abc" stores three bytes, leaves
        // the other two places untouched and counts as converted.
        size_t n = 0;
        while (n < conversion.Width && in_[n] != 0) ++n;
        if (destination) std::memcpy(destination, in_, n);
        in_ += n;
        return true;
      }
      case TKind::String:
      case TKind::Set: {
        size_t n = 0;
        // The input is read as unsigned bytes, so those above 127 belong to a word and are valid
        // indexes into the set.
        while (n < conversion.Width && in_[n] != 0 &&
               (conversion.Kind == TKind::String ? in_[n] > 32 : conversion.Set.test(in_[n])))
          ++n;
        if (n == 0) return false;
        if (destination) scan::StoreText(destination, conversion.Size, reinterpret_cast<const char*>(in_), n);
        in_ += n;
        return true;
      }
      case TKind::Position:
        // The offset is counted from the start of the whole input, blanks and literals included.
        if (destination) scan::StoreInteger(destination, conversion.Size, static_cast<uint64_t>(in_ - start_));
        return true;
      // The specification is valid, but the conversion always fails and so ends the scan.
      case TKind::Stop: return false;
    }
    return false;
  }

  // An optional sign within the width; true for "-".
  bool ReadSign(size_t& left) {
    // The sign uses up one character of the width: "%2d" on "-12" reads -1 and leaves "2".
    if (left == 0 || (*in_ != '+' && *in_ != '-')) return false;
    --left;
    return *in_++ == '-';
  }

  bool ConvertInteger(const TConversionSpec& conversion, void* destination) {
    size_t left = conversion.Width;
    const bool negative = ReadSign(left);
    int base = conversion.Base;
    // Only "i" looks at the text for its base: "$1F" and "0x1F" give 31, "017" gives 15. With "x"
    // the base is already set, so "0x1F" reads just the "0" and stops at the "x".
    if (base == 0) {
      if (left > 0 && *in_ == '$') {
        base = 16;
        ++in_;
        --left;
      } else if (left >= 2 && in_[0] == '0' && (in_[1] == 'x' || in_[1] == 'X')) {
        // Once taken, the "0x" is not given back; without a hexadecimal digit after it the
        // conversion fails.
        base = 16;
        in_ += 2;
        left -= 2;
      } else if (left > 0 && *in_ == '0') {
        base = 8;  // the leading zero is itself an octal digit
      } else {
        base = 10;
      }
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (left > 0 && DigitValue(*in_) < base) {
      // Too many digits are no error: the unsigned value wraps modulo 2^64.
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(*in_));
      ++in_;
      --left;
      ++digits;
    }
    if (digits == 0) return false;
    // Two's complement in 64 bits; -1 becomes all one bits, so the low bytes kept for a shorter
    // destination read as -1 too.
    if (negative) value = 0 - value;
    if (destination) scan::StoreInteger(destination, conversion.Size, value);
    return true;
  }

  // Gathers the digits without their point and corrects the exponent for it. "-12.5e1" gives the
  // digits "125", one fraction digit and exponent 1, hence "125e0", and the sign is applied last.
  // As strtold sees no decimal point, the locale's choice of one has no effect.
  bool ConvertFloat(const TConversionSpec& conversion, void* destination) {
    size_t left = conversion.Width;
    const bool negative = ReadSign(left);
    long double value = 0;
    // Upper case only, and the width must have room for all three letters.
    if (left >= 3 && (StartsWith(in_, "INF") || StartsWith(in_, "NAN"))) {
      value =
          in_[0] == 'I' ? std::numeric_limits<long double>::infinity() : std::numeric_limits<long double>::quiet_NaN();
      in_ += 3;
    } else {
      std::string digits;
      long fractionDigits = 0;
      while (left > 0 && *in_ >= '0' && *in_ <= '9') {
        digits += static_cast<char>(*in_++);
        --left;
      }
      if (left > 0 && *in_ == '.') {
        ++in_;
        --left;
        while (left > 0 && *in_ >= '0' && *in_ <= '9') {
          digits += static_cast<char>(*in_++);
          --left;
          ++fractionDigits;
        }
      }
      // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
      if (digits.empty()) return false;
      long exponent = 0;
      // The letter is consumed even when no exponent digits follow; "1ex" reads 1 and leaves "x".
      if (left > 0 && (*in_ == 'e' || *in_ == 'E')) {
        ++in_;
        --left;
        const bool negativeExponent = ReadSign(left);
        while (left > 0 && *in_ >= '0' && *in_ <= '9') {
          // Stops growing at six digits, at most 999999, so the long cannot overflow; further
          // digits are still consumed.
          if (exponent < 100000) exponent = exponent * 10 + (*in_ - '0');
          ++in_;
          --left;
        }
        if (negativeExponent) exponent = -exponent;
      }
      // mantissa x 10^(exponent - fraction digits), rounded once in extended precision
      std::string text = digits + "e" + std::to_string(exponent - fractionDigits);
      value = std::strtold(text.c_str(), nullptr);
    }
    if (negative) value = -value;
    if (!destination) return true;
    return scan::StoreFloat(destination, conversion.Size, value);
  }

  // Members are initialised in the order of declaration, and in_ is set from start_, so start_
  // must stay first.
  const unsigned char* start_;
  const unsigned char* in_;
  const unsigned char* fmt_;
  void* const* destinations_;
  size_t destinationCount_;
  size_t next_ = 0;
  int count_ = 0;
};

}  // namespace

int ScanFormatted(const char* input, const char* format, void* const* destinations, size_t destinationCount) {
  return TScanner(input, format, destinations, destinationCount).Run();
}

}  // namespace nuv2xls
