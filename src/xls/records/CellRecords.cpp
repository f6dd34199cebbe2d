/*
 * Converts between cell values and the bodies of the cell records, and builds ROW and DIMENSIONS
 * records. Blank and RK cells can be written as parts of a joined record: the first cell writes
 * the header, each cell adds its own fields and the last one closes with its column. The
 * TMulRKRecord and TMulBlankRecord classes go the other way and hand out single cells one call at
 * a time. Text cells are read through a cursor, since their strings may run on into continuation
 * records.
 */
#include "xls/records/CellRecords.h"

#include "xls/records/ExcelString.h"
#include "xls/records/RK.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"

#include "platform/Encoding.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace nuv2xls {

namespace {

struct TErrorCode {
  uint8_t Code;
  const char* Text;
};
constexpr TErrorCode ErrorCodes[] = {{0, "#NULL!"},  {7, "#DIV/0!"}, {15, "#VALUE!"}, {23, "#REF!"},
                                     {29, "#NAME?"}, {36, "#NUM!"},  {42, "#N/A"}};

[[noreturn]] void ThrowInvalidCellValue(const std::string& text) {
  throw EXlsRecordError("Invalid cell value: \"" + text + "\"");
}

// Cells of the same class in adjacent columns, within the range, form a run.
bool Adjacent(const TCellRecord& cell, const TCellRecord& next, int lastColumn) {
  // Comparing the exact class keeps an RK cell from joining a blank one, and a derived class from
  // joining its base.
  return typeid(cell) == typeid(next) && next.Column() == cell.Column() + 1 && next.Column() <= lastColumn;
}

}  // namespace

const char* ErrorCodeText(uint8_t code) {
  for (const auto& e : ErrorCodes)
    if (e.Code == code) return e.Text;
  return nullptr;
}

// The text must match exactly, case included; code is left untouched when nothing matches.
bool ErrorTextCode(const std::u16string& text, uint8_t& code) {
  for (const auto& e : ErrorCodes)
    if (text == Utf8ToUtf16(e.Text)) {
      code = e.Code;
      return true;
    }
  return false;
}

TBlankRecord::TBlankRecord(uint16_t row, uint16_t column, uint16_t formatIndex)
    : TCellRecord(RecordId::Blank, row, column, formatIndex, BodySize) {}

bool TBlankRecord::CanJoinNext(const TCellRecord& next, int lastColumn) const {
  return Adjacent(*this, next, lastColumn);
}

// Three blanks make 16 bytes: 8 of header, row and first column, three format words, and the last
// column.
void TBlankRecord::WriteFirstOfRun(TRecordOutput& stream, int64_t runSize) {
  WriteRunHeader(stream, RecordId::MulBlank, runSize);
  stream.WriteWord(FormatIndex());
}

void TBlankRecord::WriteMiddleOfRun(TRecordOutput& stream) { stream.WriteWord(FormatIndex()); }

void TBlankRecord::WriteLastOfRun(TRecordOutput& stream) {
  stream.WriteWord(FormatIndex());
  stream.WriteWord(Column());
}

TNumberRecord::TNumberRecord(uint16_t row, uint16_t column, uint16_t formatIndex)
    : TCellRecord(RecordId::Number, row, column, formatIndex, BodySize) {}

TRKRecord::TRKRecord(uint16_t row, uint16_t column, uint16_t formatIndex, uint32_t rk)
    : TCellRecord(RecordId::Rk, row, column, formatIndex, BodySize) {
  SetDWord(6, rk);
}

TVariant TRKRecord::GetValue() const { return TVariant::FromDouble(DecodeRK(RK())); }

void TRKRecord::SetValue(const TVariant& value) {
  uint32_t rk;
  // AssignCellValue creates an RK record only after the same encoding succeeded, so this fails
  // just for callers that put another number into an existing record.
  if (!EncodeRK(value.ToDouble(), rk)) ThrowInvalidCellValue(value.ToText());
  SetDWord(6, rk);
}

bool TRKRecord::CanJoinNext(const TCellRecord& next, int lastColumn) const { return Adjacent(*this, next, lastColumn); }

void TRKRecord::WriteFirstOfRun(TRecordOutput& stream, int64_t runSize) {
  WriteRunHeader(stream, RecordId::MulRk, runSize);
  WriteMiddleOfRun(stream);
}

// Bytes 4 to 9 of the body, format index and RK value, are exactly one entry of the joined record.
// Three cells take 8 + 3 * 6 + 2 = 28 bytes.
void TRKRecord::WriteMiddleOfRun(TRecordOutput& stream) { stream.WriteBytes(Body.data() + 4, 6); }

void TRKRecord::WriteLastOfRun(TRecordOutput& stream) {
  WriteMiddleOfRun(stream);
  stream.WriteWord(Column());
}

TBoolErrRecord::TBoolErrRecord(uint16_t row, uint16_t column, uint16_t formatIndex)
    : TCellRecord(RecordId::BoolErr, row, column, formatIndex, BodySize) {}

TVariant TBoolErrRecord::GetValue() const {
  // Byte 7 tells whether byte 6 is a boolean or an error code; an unknown error code reads as
  // #NULL!.
  if (GetByte(7) == 0) return TVariant::FromBool(GetByte(6) != 0);
  const char* text = ErrorCodeText(GetByte(6));
  return TVariant::FromText(text ? text : "#NULL!");
}

void TBoolErrRecord::SetValue(const TVariant& value) {
  if (value.Kind() == TVarKind::Boolean) {
    SetByte(6, value.AsBool() ? 1 : 0);
    SetByte(7, 0);
    return;
  }
  // Text is accepted only when it is one of the error texts in the table, and an unknown one
  // throws before the body is changed.
  if (value.IsTextKind()) {
    uint8_t code;
    if (!ErrorTextCode(value.ToWide(), code))
      throw EXlsRecordError("Invalid cell error code: \"" + value.ToText() + "\"");
    SetByte(6, code);
    SetByte(7, 1);
    return;
  }
  ThrowInvalidCellValue(value.IsNull() ? std::string() : value.ToText());
}

TVariant TLabelRecord::GetValue() const {
  // The string starts behind row, column and format index.
  TRecordCursor cursor{this, 6};
  return TVariant::FromWide(TExcelString::CreateFromRecord(2, cursor).Text());
}

TVariant TRStringRecord::GetValue() const {
  TRTFRunList runs;
  return GetRichValue(runs);
}

TVariant TRStringRecord::GetRichValue(TRTFRunList& runs) const {
  TRecordCursor cursor{this, 6};
  const std::u16string text = TExcelString::CreateFromRecord(2, cursor).Text();
  // The run count follows directly after the string, so it can only be read once the string has
  // moved the cursor on. Each run is two little-endian words, and any of these reads may cross
  // into a continuation.
  uint8_t count[2];
  ReadChainBytes(cursor, 2, count);
  runs.clear();
  for (size_t i = 0, n = size_t(count[0] | (count[1] << 8)); i < n; ++i) {
    uint8_t run[4];
    ReadChainBytes(cursor, 4, run);
    runs.push_back({static_cast<uint16_t>(run[0] | (run[1] << 8)), static_cast<uint16_t>(run[2] | (run[3] << 8))});
  }
  return TVariant::FromWide(text);
}

std::unique_ptr<TCellRecord> TMulRKRecord::NextCell() {
  // Entries of six bytes follow row and first column: the third cell, NextIndex 2, has its format
  // at 16, its value at 18 and lies two columns right of the first.
  const size_t at = 4 + 6 * NextIndex;
  auto cell = std::make_unique<TRKRecord>(GetWord(0), static_cast<uint16_t>(GetWord(2) + NextIndex), GetWord(at),
                                          GetDWord(at + 2));
  ++NextIndex;
  return cell;
}

// The caller must stop after the last cell: in a record of three blanks the word at offset 10 is
// the last column, no longer a format.
std::unique_ptr<TCellRecord> TMulBlankRecord::NextCell() {
  auto cell = std::make_unique<TBlankRecord>(GetWord(0), static_cast<uint16_t>(GetWord(2) + NextIndex),
                                             GetWord(4 + 2 * NextIndex));
  ++NextIndex;
  return cell;
}

TRowRecord::TRowRecord(uint16_t recordId, TRecordBody&& body) : TBaseRowColRecord(recordId, std::move(body)) {
  if (BodyLength() < BodySize) ThrowInvalidRecord(recordId);
  // Cleared whatever the file held, so a row that was read is not written back byte for byte. The
  // length check has to come first.
  SetWord(8, 0);
}

// The column bounds at offsets 2 and 4 stay zero, as AssignCellValue also leaves them for a row
// that has lost its last cell.
TRowRecord::TRowRecord(uint16_t row) : TBaseRowColRecord(RecordId::Row, TRecordBody(BodySize, 0)) {
  SetRow(row);
  SetWord(6, 0x00FF);
  SetByte(13, 0x01);
  SetWord(14, DefaultFormat);
}

// Clips the bounds in a copy, so the record itself keeps its full width. Bounds of 3 and 10
// written for columns 5 to 7 become 5 and 8, the end being one past the last column.
void TRowRecord::WriteForColumns(TRecordOutput& stream, int firstColumn, int lastColumn) const {
  TRecordBody body = Body;
  const int first = std::max<int>(FirstColumn(), firstColumn);
  const int lastPlusOne = std::min<int>(LastColumnPlusOne(), lastColumn + 1);
  body[2] = static_cast<uint8_t>(first);
  body[3] = static_cast<uint8_t>(first >> 8);
  body[4] = static_cast<uint8_t>(lastPlusOne);
  body[5] = static_cast<uint8_t>(lastPlusOne >> 8);
  stream.WriteWord(RecordId);
  stream.WriteWord(static_cast<uint16_t>(body.size()));
  stream.WriteBytes(body.data(), body.size());
  WriteContinuations(stream);
}

// Both ends are one past the last used row and column; the final two bytes stay zero.
TDimensionsRecord::TDimensionsRecord(uint32_t firstRow, uint32_t lastRowPlusOne, uint16_t firstColumn,
                                     uint16_t lastColumnPlusOne)
    : TBaseRecord(RecordId::Dimensions, TRecordBody(14, 0)) {
  SetDWord(0, firstRow);
  SetDWord(4, lastRowPlusOne);
  SetWord(8, firstColumn);
  SetWord(10, lastColumnPlusOne);
}

}  // namespace nuv2xls
