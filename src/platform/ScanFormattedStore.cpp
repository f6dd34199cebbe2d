/*
 * Writes scanned values into untyped destinations, where the size prefix alone decides how many
 * bytes are written and in which form. The caller must therefore pass a place that matches the
 * prefix. Numbers are copied bytewise, so their destinations need no alignment.
 */
#include "platform/ScanFormattedStore.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace nuv2xls::scan {

// Keeps the low bytes without a range check: 70000 stored with h becomes 4464. Signed and unsigned
// places receive the same bits.
void StoreInteger(void* destination, TSizePrefix size, uint64_t value) {
  switch (size) {
    case TSizePrefix::H: {
      auto v = static_cast<uint8_t>(value);
      std::memcpy(destination, &v, sizeof v);
      break;
    }
    case TSizePrefix::h: {
      auto v = static_cast<uint16_t>(value);
      std::memcpy(destination, &v, sizeof v);
      break;
    }
    case TSizePrefix::L: std::memcpy(destination, &value, sizeof value); break;
    case TSizePrefix::None:
    case TSizePrefix::l: {
      auto v = static_cast<uint32_t>(value);
      std::memcpy(destination, &v, sizeof v);
      break;
    }
  }
}

// For -1.5, frexp gives 0.75 and exponent 1, so the fraction is 0.5 * 2^39 = 2^38 and the exponent
// byte 129; the last byte becomes 0x40, or 0xC0 with the sign. On failure out holds six zero
// bytes.
bool EncodeReal48(long double value, uint8_t out[6]) {
  std::memset(out, 0, 6);
  if (!std::isfinite(value)) return false;
  if (value == 0) return true;
  const bool negative = value < 0;
  int exponent = 0;
  long double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
  // value = 1.f * 2^(exponent - 1); the format's exponent byte carries a bias of 129.
  uint64_t fraction = static_cast<uint64_t>(std::llroundl((mantissa * 2 - 1) * 549755813888.0L));  // 2^39
  int biased = exponent + 128;
  // Rounding can carry a mantissa just below 1 up to 2^39, a bit that would land in the sign's
  // place; it becomes the next power of two instead. The range checks must follow this step.
  if (fraction >= (uint64_t{1} << 39)) {
    fraction = 0;
    ++biased;
  }
  if (biased > 255) return false;
  if (biased < 1) return true;  // below the smallest value: zero
  out[0] = static_cast<uint8_t>(biased);
  // Lowest byte first; the fifth gets only seven bits, which leaves its top bit for the sign.
  for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
  if (negative) out[5] |= 0x80;
  return true;
}

bool StoreFloat(void* destination, TSizePrefix size, long double value) {
  switch (size) {
    case TSizePrefix::None:
    case TSizePrefix::h: {
      auto v = static_cast<float>(value);
      std::memcpy(destination, &v, sizeof v);
      return true;
    }
    case TSizePrefix::l: {
      auto v = static_cast<double>(value);
      std::memcpy(destination, &v, sizeof v);
      return true;
    }
    case TSizePrefix::L: {
#if LDBL_MANT_DIG == 64
      // x87 extended: the ten significant bytes lead the long double.
      std::memcpy(destination, &value, 10);
#else
#error "the 80-bit destination needs x87 extended long double"
#endif
      return true;
    }
    case TSizePrefix::H: {
      // Encoded into a local buffer first, so an overflow leaves the destination unchanged.
      uint8_t bytes[6];
      if (!EncodeReal48(value, bytes)) return false;
      std::memcpy(destination, bytes, sizeof bytes);
      return true;
    }
  }
  return false;
}

void StoreText(void* destination, TSizePrefix size, const char* bytes, size_t length) {
  switch (size) {
    case TSizePrefix::h: {
      auto* out = static_cast<uint8_t*>(destination);
      // The length must fit in one byte, so longer text is cut to 255 bytes.
      const size_t n = length > 255 ? 255 : length;
      out[0] = static_cast<uint8_t>(n);
      std::memcpy(out + 1, bytes, n);
      break;
    }
    // The destination must be a constructed std::string; its old content is replaced.
    case TSizePrefix::l: static_cast<std::string*>(destination)->assign(bytes, length); break;
    default: {
      // Needs room for length + 1 bytes.
      auto* out = static_cast<char*>(destination);
      std::memcpy(out, bytes, length);
      out[length] = '\0';
      break;
    }
  }
}

}  // namespace nuv2xls::scan
