#include "xls/records/FormulaTokens.h"

#include "xls/records/LittleEndian.h"
#include "xls/records/RecordError.h"

#include <cstdio>

namespace nuv2xls {

namespace {

constexpr uint16_t RowRelative = 0x8000;
constexpr uint16_t ColumnRelative = 0x4000;

[[noreturn]] void ThrowUnsupportedToken(uint16_t row, uint16_t column, uint8_t token) {
  char text[128];
  std::snprintf(text, sizeof text, "Formula at Row %d, column %d is not supported. Token Id: 0x%2x", row + 1,
                column + 1, unsigned(token));
  throw EXlsRecordError(text);
}

// Moves one row field and one column field; the column field's flags say
// which of the two are relative.
void RelocateCell(uint8_t* rowField, uint8_t* columnField, uint16_t row, uint16_t column) {
  const uint16_t columnWord = LittleWord(columnField);
  if (columnWord & RowRelative) PutLittleWord(rowField, static_cast<uint16_t>(LittleWord(rowField) + row));
  if (columnWord & ColumnRelative) columnField[0] = static_cast<uint8_t>(columnField[0] + column);
}

// Row (2) and column field (2).
void RelocateRef(uint8_t* fields, uint16_t row, uint16_t column) { RelocateCell(fields, fields + 2, row, column); }

// First and last row, first and last column field: the first column field's
// flags govern the first row and column, the last one's the last.
void RelocateArea(uint8_t* fields, uint16_t row, uint16_t column) {
  RelocateCell(fields, fields + 4, row, column);
  RelocateCell(fields + 2, fields + 6, row, column);
}

// Size of the token at bytes[0] with `left` bytes from it to the formula's
// end, or 0 when the token is not one the walk knows.
size_t TokenSize(const uint8_t* bytes, size_t left) {
  const uint8_t id = bytes[0];
  if (id >= 0x03 && id <= 0x16) return 1;
  switch (id) {
    case 0x01:  // tExp
    case 0x02:  // tTbl
      return 5;
    case 0x17: {  // tStr: count, option byte, characters
      if (left < 3) ThrowFileInvalid();
      return 3 + size_t(bytes[1]) * ((bytes[2] & 0x01) ? 2 : 1);
    }
    case 0x19: {  // tAttr; tAttrChoose carries its jump table
      if (left < 4) ThrowFileInvalid();
      return (bytes[1] & 0x04) ? 4 + 2 * (size_t(LittleWord(bytes + 2)) + 1) : 4;
    }
    case 0x1C:  // tErr
    case 0x1D:  // tBool
      return 2;
    case 0x1E:  // tInt
      return 3;
    case 0x1F:  // tNum
      return 9;
    case 0x29:  // tMemFunc, reference class only
      return 3;
    default: break;
  }
  if (id < 0x20 || id >= 0x80) return 0;
  switch ((id & 0x1F) | 0x20) {
    case 0x20: return 8;   // tArray
    case 0x21: return 3;   // tFunc
    case 0x22: return 4;   // tFuncVar
    case 0x23: return 5;   // tName
    case 0x24:             // tRef
    case 0x2A:             // tRefErr
    case 0x2C: return 5;   // tRefN
    case 0x25:             // tArea
    case 0x2B:             // tAreaErr
    case 0x2D: return 9;   // tAreaN
    case 0x39: return 7;   // tNameX
    case 0x3A:             // tRef3d
    case 0x3C: return 7;   // tRefErr3d
    case 0x3B:             // tArea3d
    case 0x3D: return 11;  // tAreaErr3d
    default: return 0;
  }
}

}  // namespace

void RelocateFormulaTokens(uint8_t* bytes, size_t length, uint16_t row, uint16_t column) {
  size_t pos = 0;
  while (pos < length) {
    uint8_t* token = bytes + pos;
    const size_t size = TokenSize(token, length - pos);
    if (size == 0) ThrowUnsupportedToken(row, column, token[0]);
    if (size > length - pos) ThrowFileInvalid();
    if (token[0] >= 0x20) {
      uint8_t kind = (token[0] & 0x1F) | 0x20;
      if (kind == 0x2C || kind == 0x2D) {  // tRefN, tAreaN become tRef, tArea
        token[0] = static_cast<uint8_t>(token[0] - 8);
        kind = static_cast<uint8_t>(kind - 8);
      }
      // A 3-D reference has its 2-byte EXTERNSHEET index before the fields.
      switch (kind) {
        case 0x24:
        case 0x2A: RelocateRef(token + 1, row, column); break;
        case 0x3A:
        case 0x3C: RelocateRef(token + 3, row, column); break;
        case 0x25:
        case 0x2B: RelocateArea(token + 1, row, column); break;
        case 0x3B:
        case 0x3D: RelocateArea(token + 3, row, column); break;
        default: break;
      }
    }
    pos += size;
  }
}

}  // namespace nuv2xls
