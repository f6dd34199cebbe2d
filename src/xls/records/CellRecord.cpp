/*
 * Builds the six bytes that cell records begin with, row, column and format index, and checks the
 * length of bodies read from a file. It also writes the common start of multiple-cell records.
 */
#include "xls/records/CellRecord.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordStream.h"

namespace nuv2xls {

namespace {
TRecordBody NewCellBody(uint16_t row, uint16_t column, uint16_t formatIndex, size_t bodyLength) {
  // At least six bytes, so that the fixed fields below fit whatever length is asked for.
  TRecordBody body(bodyLength < 6 ? 6 : bodyLength, 0);
  body[0] = uint8_t(row);
  body[1] = uint8_t(row >> 8);
  body[2] = uint8_t(column);
  body[3] = uint8_t(column >> 8);
  body[4] = uint8_t(formatIndex);
  body[5] = uint8_t(formatIndex >> 8);
  return body;
}
}  // namespace

TCellRecord::TCellRecord(uint16_t recordId, TRecordBody&& body, size_t minimumLength)
    : TBaseRowColRecord(recordId, std::move(body)) {
  // Every cell class reads its fixed fields without further checks.
  if (BodyLength() < minimumLength) ThrowInvalidRecord(recordId);
}

TCellRecord::TCellRecord(uint16_t recordId, uint16_t row, uint16_t column, uint16_t formatIndex, size_t bodyLength)
    : TBaseRowColRecord(recordId, NewCellBody(row, column, formatIndex, bodyLength)) {}

void TCellRecord::WriteRunHeader(TRecordOutput& stream, uint16_t runId, int64_t runSize) const {
  stream.WriteWord(runId);
  // runSize includes the identifier and length words, which the stored length leaves out: a run of
  // 28 bytes stores 24.
  stream.WriteWord(static_cast<uint16_t>(runSize - 4));
  stream.WriteWord(Row());
  stream.WriteWord(Column());
}

}  // namespace nuv2xls
