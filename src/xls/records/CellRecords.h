// The cell record classes, multiple-cell records, ROW and DIMENSIONS.
// [MS-XLS] 2.4.20 Blank, 2.4.24 BoolErr; the other cell records have their own 2.4 sections.
#pragma once
#include "xls/records/CellRecord.h"

#include <memory>
#include <string>

namespace nuv2xls {

class TBlankRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TBlankRecord)
 public:
  static constexpr size_t BodySize = 6;
  TBlankRecord(uint16_t recordId, TRecordBody&& body) : TCellRecord(recordId, std::move(body), BodySize) {}
  TBlankRecord(uint16_t row, uint16_t column, uint16_t formatIndex);

  bool CanJoinNext(const TCellRecord& next, int lastColumn) const override;
  void WriteFirstOfRun(TRecordOutput& stream, int64_t runSize) override;
  void WriteMiddleOfRun(TRecordOutput& stream) override;
  void WriteLastOfRun(TRecordOutput& stream) override;
  int64_t FirstOfRunSize() const override { return 10; }
  int64_t MiddleOfRunSize() const override { return 2; }
  int64_t LastOfRunSize() const override { return 4; }
};

class TNumberRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TNumberRecord)
 public:
  static constexpr size_t BodySize = 14;
  TNumberRecord(uint16_t recordId, TRecordBody&& body) : TCellRecord(recordId, std::move(body), BodySize) {}
  TNumberRecord(uint16_t row, uint16_t column, uint16_t formatIndex);
  TVariant GetValue() const override { return TVariant::FromDouble(GetDouble(6)); }
  void SetValue(const TVariant& value) override { SetDouble(6, value.ToDouble()); }
};

class TRKRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TRKRecord)
 public:
  static constexpr size_t BodySize = 10;
  TRKRecord(uint16_t recordId, TRecordBody&& body) : TCellRecord(recordId, std::move(body), BodySize) {}
  TRKRecord(uint16_t row, uint16_t column, uint16_t formatIndex, uint32_t rk = 0);
  TVariant GetValue() const override;
  // Fails with "Invalid cell value" for a number without an RK form.
  void SetValue(const TVariant& value) override;

  bool CanJoinNext(const TCellRecord& next, int lastColumn) const override;
  void WriteFirstOfRun(TRecordOutput& stream, int64_t runSize) override;
  void WriteMiddleOfRun(TRecordOutput& stream) override;
  void WriteLastOfRun(TRecordOutput& stream) override;
  // The run's header, row and first column, then this cell's format and
  // value: a record read longer than an RK holds brings no more into a run.
  int64_t FirstOfRunSize() const override { return 14; }
  int64_t MiddleOfRunSize() const override { return 6; }
  int64_t LastOfRunSize() const override { return 8; }

  uint32_t RK() const { return GetDWord(6); }
};

// BOOLERR: a boolean, or an error code shown as its text.
class TBoolErrRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TBoolErrRecord)
 public:
  static constexpr size_t BodySize = 8;
  TBoolErrRecord(uint16_t recordId, TRecordBody&& body) : TCellRecord(recordId, std::move(body), BodySize) {}
  TBoolErrRecord(uint16_t row, uint16_t column, uint16_t formatIndex);
  TVariant GetValue() const override;
  void SetValue(const TVariant& value) override;
};

// LABEL: the text in the record itself.
class TLabelRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TLabelRecord)
 public:
  using TCellRecord::TCellRecord;
  TVariant GetValue() const override;
};

// RSTRING: text followed by its rich-text runs.
class TRStringRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TRStringRecord)
 public:
  using TCellRecord::TCellRecord;
  TVariant GetValue() const override;
  TVariant GetRichValue(TRTFRunList& runs) const override;
};

// The texts of the error codes of BOOLERR cells and formula results; null for
// any other code.
const char* ErrorCodeText(uint8_t code);
// The code of one of the seven error texts; false for any other text.
bool ErrorTextCode(const std::u16string& text, uint8_t& code);

// MULRK or MULBLANK as read: hands out its cells one at a time.
class TMultipleValueRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TMultipleValueRecord)
 public:
  using TBaseRecord::TBaseRecord;
  virtual bool Exhausted() const { return true; }
  virtual std::unique_ptr<TCellRecord> NextCell() { return nullptr; }
  size_t NextIndex = 0;
};

class TMulRKRecord : public TMultipleValueRecord {
  NUV2XLS_RECORD_CLASS(TMulRKRecord)
 public:
  using TMultipleValueRecord::TMultipleValueRecord;
  bool Exhausted() const override { return 6 * NextIndex + 10 >= BodyLength(); }
  std::unique_ptr<TCellRecord> NextCell() override;
};

class TMulBlankRecord : public TMultipleValueRecord {
  NUV2XLS_RECORD_CLASS(TMulBlankRecord)
 public:
  using TMultipleValueRecord::TMultipleValueRecord;
  bool Exhausted() const override { return 2 * NextIndex + 6 >= BodyLength(); }
  std::unique_ptr<TCellRecord> NextCell() override;
};

// ROW: a row's column bounds, height, options and format.
class TRowRecord : public TBaseRowColRecord {
  NUV2XLS_RECORD_CLASS(TRowRecord)
 public:
  static constexpr size_t BodySize = 16;
  static constexpr uint16_t DefaultFormat = 15;
  // As read: the reserved word at offset 8 is cleared.
  TRowRecord(uint16_t recordId, TRecordBody&& body);
  // A new row record: no cells, height 255, plain, format 15.
  explicit TRowRecord(uint16_t row);

  uint16_t FirstColumn() const { return GetWord(2); }
  uint16_t LastColumnPlusOne() const { return GetWord(4); }
  void SetFirstColumn(uint16_t column) { SetWord(2, column); }
  void SetLastColumnPlusOne(uint16_t column) { SetWord(4, column); }
  uint16_t Height() const { return GetWord(6); }
  uint8_t Options() const { return GetByte(12); }
  bool HasOwnFormat() const { return (Options() & 0x80) != 0; }
  // The row's format: its own when it has one, else 15.
  uint16_t RowFormat() const { return HasOwnFormat() ? (GetWord(14) & 0x0FFF) : DefaultFormat; }
  bool IsPlain() const { return GetByte(12) == 0 && GetByte(13) == 1; }

  // Writes the record with its bounds limited to the columns first..last.
  void WriteForColumns(TRecordOutput& stream, int firstColumn, int lastColumn) const;
};

// DIMENSIONS: first row, last row + 1, first column, last column + 1.
class TDimensionsRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TDimensionsRecord)
 public:
  using TBaseRecord::TBaseRecord;
  TDimensionsRecord(uint32_t firstRow, uint32_t lastRowPlusOne, uint16_t firstColumn, uint16_t lastColumnPlusOne);
  uint32_t FirstRow() const { return GetDWord(0); }
  uint32_t LastRowPlusOne() const { return GetDWord(4); }
  uint16_t FirstColumn() const { return GetWord(8); }
  uint16_t LastColumnPlusOne() const { return GetWord(10); }
};

}  // namespace nuv2xls
