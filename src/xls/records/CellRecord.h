// The base of every record that is one cell: row, column, format index, and
// the value and run-joining operations the cell storage works with.
#pragma once
#include "xls/records/BaseRecord.h"
#include "xls/records/CellValue.h"

namespace nuv2xls {

class TCellRecord : public TBaseRowColRecord {
  NUV2XLS_RECORD_CLASS(TCellRecord)
 public:
  // A record read from the file; minimumLength is the class's fixed body.
  TCellRecord(uint16_t recordId, TRecordBody&& body, size_t minimumLength = 6);
  // A new cell: a zeroed body of that length with row, column and format set.
  TCellRecord(uint16_t recordId, uint16_t row, uint16_t column, uint16_t formatIndex, size_t bodyLength);

  virtual TVariant GetValue() const { return {}; }
  // The value with its rich-text runs; only text cells have runs.
  virtual TVariant GetRichValue(TRTFRunList& runs) const {
    runs.clear();
    return GetValue();
  }
  virtual bool IsFormula() const { return false; }
  // Every cell class is taken as a TCellRecord by the worksheet loader.
  const std::type_info* LoaderFamily() const final { return &typeid(TCellRecord); }
  virtual void SetValue(const TVariant&) {}
  // Whether this cell and the next one of its row can be written as one
  // multiple-cell record, the next one not lying beyond lastColumn.
  virtual bool CanJoinNext(const TCellRecord& next, int lastColumn) const { return false; }
  virtual void WriteFirstOfRun(TRecordOutput& stream, int64_t runSize) { WriteTo(stream); }
  virtual void WriteMiddleOfRun(TRecordOutput&) {}
  virtual void WriteLastOfRun(TRecordOutput&) {}
  virtual int64_t FirstOfRunSize() const { return StoredSize(); }
  virtual int64_t MiddleOfRunSize() const { return StoredSize(); }
  virtual int64_t LastOfRunSize() const { return StoredSize(); }

  uint16_t FormatIndex() const { return GetWord(4); }
  // Writes the header of a multiple-cell record, row and first column.
  void WriteRunHeader(TRecordOutput& stream, uint16_t runId, int64_t runSize) const;
  void SetFormatIndex(uint16_t formatIndex) { SetWord(4, formatIndex); }
};

}  // namespace nuv2xls
