// 16- and 32-bit little-endian fields of records held as bytes.
#pragma once
#include <cstdint>

namespace nuv2xls {

// Reads and writes fields byte by byte, so p needs no alignment and the host's byte order plays no
// part; the caller makes sure that the two or four bytes exist.
inline uint16_t LittleWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned first, as p[3] << 24 in int could run into the sign bit.
inline uint32_t LittleDWord(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutLittleWord(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutLittleDWord(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace nuv2xls
