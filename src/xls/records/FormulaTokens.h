// BIFF8 formula tokens: recognising references and relocating the relative
// references of a shared formula to the cell that uses it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv2xls {

// tRef3d and tArea3d in any token class.
inline bool IsRef3dToken(uint8_t token) { return token == 0x3A || token == 0x5A || token == 0x7A; }
inline bool IsArea3dToken(uint8_t token) { return token == 0x3B || token == 0x5B || token == 0x7B; }

// Walks the tokens of bytes[0, length) and moves every relative reference by
// the formula's own row and column; tRefN and tAreaN become tRef and tArea.
// A token it does not know fails with "Formula at Row %d, column %d is not
// supported. Token Id: 0x%2x" (row and column 1-based); a token running past
// length fails as invalid input.
void RelocateFormulaTokens(uint8_t* bytes, size_t length, uint16_t row, uint16_t column);

}  // namespace nuv2xls
