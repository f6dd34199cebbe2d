#include "xls/records/RK.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace nuv2xls {

namespace {

bool TryEncode(double x, double multiplier, uint32_t flag, uint32_t& rk) {
  const double y = x * multiplier;
  uint64_t bits;
  std::memcpy(&bits, &y, 8);
  const uint32_t low = static_cast<uint32_t>(bits);
  const uint32_t high = static_cast<uint32_t>(bits >> 32);
  if (low == 0 && (high & 3) == 0) {
    rk = high | flag;
    return true;
  }
  if (std::floor(y) == y && y >= -536870912.0 && y <= 536870911.0) {
    rk = (static_cast<uint32_t>(static_cast<int32_t>(y)) << 2) | 2 | flag;
    return true;
  }
  return false;
}

}  // namespace

bool EncodeRK(double x, uint32_t& rk) {
  // The division by 100 on decoding may not give x back exactly; such a
  // number is stored in full instead of losing its last bits.
  for (const auto& [multiplier, flag] : {std::pair{1.0, 0u}, std::pair{100.0, 1u}}) {
    uint32_t candidate;
    if (TryEncode(x, multiplier, flag, candidate) && DecodeRK(candidate) == x) {
      rk = candidate;
      return true;
    }
  }
  return false;
}

double DecodeRK(uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, 8);
  }
  if (rk & 1) value /= 100.0;
  return value;
}

}  // namespace nuv2xls
