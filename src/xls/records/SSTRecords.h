// The shared string table record and the cell that refers to one of its strings.
// [MS-XLS] 2.4.265 SST: totals, then XLUnicodeRichExtendedString (2.5.293) strings.
#pragma once
#include "xls/records/CellRecord.h"
#include "xls/records/CellValue.h"
#include "xls/records/SharedStrings.h"

namespace nuv2xls {

// SST as read: total references (ignored), unique count, strings.
class TSSTRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TSSTRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint32_t UniqueCount() const { return GetDWord(4); }
};

// LABELSST: row, column, format index, SST index. Holds one reference to its
// entry of the workbook's table from binding or value setting until destroyed.
class TLabelSSTRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TLabelSSTRecord)
 public:
  static constexpr size_t BodySize = 10;
  TLabelSSTRecord(uint16_t recordId, TRecordBody&& body);
  // A new cell; the caller sets its value right after.
  TLabelSSTRecord(uint16_t row, uint16_t column, uint16_t formatIndex, TSST& table);
  ~TLabelSSTRecord() override;

  std::unique_ptr<TBaseRecord> Clone() const override;
  // Writes the index the entry got when the table was last written.
  void WriteTo(TRecordOutput& stream) override;
  TVariant GetValue() const override;
  void SetValue(const TVariant& value) override;

  // Refers the record read from the file to its entry; an index outside the
  // table's strings fails as invalid input.
  void BindToSST(TSST& table);
  TVariant GetRichValue(TRTFRunList& runs) const override;
  void SetRichValue(std::u16string_view text, const TRTFRunList& runs);

  uint32_t SSTIndex() const { return GetDWord(6); }
  TSST* StringTable() const { return Table; }
  TSST::TEntryOffset EntryOffset() const { return Entry; }

 private:
  void ReferTo(TSST::TEntryOffset entry);

  TSST* Table = nullptr;
  TSST::TEntryOffset Entry = -1;
};

}  // namespace nuv2xls
