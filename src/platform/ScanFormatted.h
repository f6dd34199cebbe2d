// Formatted input in the manner of the C library's scanf, with this program's
// rules: conversions d u i o x p e f g c s [ n m, suppression, widths and the
// size prefixes h H l L ll l8 l16 l32 l64. Values go to caller-supplied places
// whose types follow the conversion and its prefix:
//   integers and n: none/l int32_t, h int16_t, H int8_t, L int64_t
//   floats: none/h float, l double, L 80-bit extended (10 bytes), H 6-byte real
//   c: width bytes, no terminator
//   s and [: none char[] with a NUL, h length-prefixed (1 byte + bytes), l std::string
#pragma once
#include <cstddef>
#include <initializer_list>

namespace nuv2xls {

// Returns the number of storing conversions ("n" and suppressed ones do not
// count), or -1 when nothing was stored and the scan stopped at the end of the
// input. A mismatch, an invalid specification, a missing (or null) destination
// or a failed conversion ends the scan; values stored until then stay.
int ScanFormatted(const char* input, const char* format, void* const* destinations, size_t destinationCount);

inline int ScanFormatted(const char* input, const char* format, std::initializer_list<void*> destinations) {
  return ScanFormatted(input, format, destinations.begin(), destinations.size());
}

}  // namespace nuv2xls
