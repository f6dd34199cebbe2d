// ScanFormatted into typed places: the format, a literal, is checked against
// the places' types when the program is compiled, so that a field whose type
// changes stops the build instead of taking a write of another size.
//   ScanInto(text, "LINK%d:#%c", &number, &letter);  // int32_t*, char*
// Places: %d %u %i %o %x %p %n take int32_t (h int16_t, H int8_t, L int64_t;
// signed or unsigned), %e %f %g float (l double), %c %s %[ char, %ls %l[
// std::string. Conversions with no typed place here (%m, %Lf, %Hf, %hs) and
// invalid specifications do not compile; suppressed ones take no place.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/ScanFormatted.h"

namespace nuv2xls {

namespace scan {

enum class TPlace { Int8, Int16, Int32, Int64, Float, Double, Chars, String, Unsupported };

template <class T>
constexpr TPlace PlaceOf() {
  if constexpr (std::is_same_v<T, char>)
    return TPlace::Chars;
  else if constexpr (std::is_same_v<T, std::string>)
    return TPlace::String;
  else if constexpr (std::is_same_v<T, float>)
    return TPlace::Float;
  else if constexpr (std::is_same_v<T, double>)
    return TPlace::Double;
  else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if constexpr (sizeof(T) == 1)
      return TPlace::Int8;
    else if constexpr (sizeof(T) == 2)
      return TPlace::Int16;
    else if constexpr (sizeof(T) == 4)
      return TPlace::Int32;
    else if constexpr (sizeof(T) == 8)
      return TPlace::Int64;
    else
      return TPlace::Unsupported;
  } else {
    return TPlace::Unsupported;
  }
}

// Reached only while compiling a format that does not fit its places: a call
// of a function that is not constexpr ends the constant evaluation, and the
// compiler names the function in its error.
inline void ConversionTakesAnotherType() {}
inline void MoreConversionsThanPlaces() {}
inline void FewerConversionsThanPlaces() {}
inline void ConversionWithoutTypedPlace() {}
inline void InvalidConversion() {}

// The place one conversion stores into, reading its specification as the
// scanner does; fmt is left after it.
constexpr TPlace ConversionPlace(const char*& fmt, bool& suppressed) {
  suppressed = *fmt == '*';
  if (suppressed) ++fmt;
  if (*fmt >= '0' && *fmt <= '9') {
    bool nonZero = false;
    for (; *fmt >= '0' && *fmt <= '9'; ++fmt) nonZero = nonZero || *fmt != '0';
    if (!nonZero) InvalidConversion();
  }
  char size = 0;  // 0, 'h', 'H', 'l' or 'L' as the scanner reads the prefixes
  if (*fmt == 'h' || *fmt == 'H' || *fmt == 'L') {
    size = *fmt++;
  } else if (*fmt == 'l') {
    ++fmt;
    size = 'l';
    if (*fmt == 'l')
      size = 'L', fmt += 1;
    else if (fmt[0] == '6' && fmt[1] == '4')
      size = 'L', fmt += 2;
    else if (fmt[0] == '3' && fmt[1] == '2')
      size = 'l', fmt += 2;
    else if (fmt[0] == '1' && fmt[1] == '6')
      size = 'h', fmt += 2;
    else if (*fmt == '8')
      size = 'H', fmt += 1;
  }
  const char letter = *fmt;
  if (letter == 0) InvalidConversion();
  ++fmt;
  const char lower = letter >= 'A' && letter <= 'Z' && letter != 'M' ? static_cast<char>(letter - 'A' + 'a') : letter;
  const TPlace integer = size == 'h'   ? TPlace::Int16
                         : size == 'H' ? TPlace::Int8
                         : size == 'L' ? TPlace::Int64
                                       : TPlace::Int32;
  switch (lower) {
    case 'd':
    case 'u':
    case 'i':
    case 'o':
    case 'x':
    case 'n': return integer;
    case 'p':
      if (size != 0) InvalidConversion();
      return TPlace::Int32;
    case 'e':
    case 'f':
    case 'g':
      if (size == 'H' || size == 'L') ConversionWithoutTypedPlace();
      return size == 'l' ? TPlace::Double : TPlace::Float;
    case 'c':
      if (size != 0) InvalidConversion();
      return TPlace::Chars;
    case '[':
      if (*fmt == '^') ++fmt;
      if (*fmt == ']') ++fmt;
      while (*fmt != ']') {
        if (*fmt == 0) InvalidConversion();
        ++fmt;
      }
      ++fmt;
      [[fallthrough]];
    case 's':
      if (size == 'H' || size == 'L') InvalidConversion();
      if (size == 'h') ConversionWithoutTypedPlace();
      return size == 'l' ? TPlace::String : TPlace::Chars;
    case 'm':
    case 'M': ConversionWithoutTypedPlace(); return TPlace::Unsupported;
    default: InvalidConversion(); return TPlace::Unsupported;
  }
}

template <size_t N>
constexpr void CheckFormat(const char* fmt, const std::array<TPlace, N>& places) {
  size_t next = 0;
  while (*fmt != 0) {
    if (*fmt != '%') {
      ++fmt;
      continue;
    }
    ++fmt;
    if (*fmt == '%') {
      ++fmt;
      continue;
    }
    bool suppressed = false;
    const TPlace place = ConversionPlace(fmt, suppressed);
    if (suppressed) continue;
    if (next >= N)
      MoreConversionsThanPlaces();
    else if (places[next] != place)
      ConversionTakesAnotherType();
    ++next;
  }
  if (next < N) FewerConversionsThanPlaces();
}

}  // namespace scan

// A format literal checked against the places Ts.
template <class... Ts>
class TScanFormat {
 public:
  template <size_t N>
  consteval TScanFormat(const char (&text)[N]) : text_(text) {
    scan::CheckFormat(text, std::array<scan::TPlace, sizeof...(Ts)>{scan::PlaceOf<Ts>()...});
  }
  const char* Text() const { return text_; }

 private:
  const char* text_;
};

// ScanFormatted with places typed by the format; returns what it returns.
template <class... Ts>
int ScanInto(const char* input, TScanFormat<std::type_identity_t<Ts>...> format, Ts*... places) {
  static_assert(((scan::PlaceOf<Ts>() != scan::TPlace::Unsupported) && ...), "a place of a type the scanner fills");
  void* const destinations[] = {static_cast<void*>(places)..., nullptr};  // never an empty array
  return ScanFormatted(input, format.Text(), destinations, sizeof...(Ts));
}

}  // namespace nuv2xls
