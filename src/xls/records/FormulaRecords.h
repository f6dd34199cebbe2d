// Formula cells and the records that travel with them.
// [MS-XLS] 2.4.127 Formula, 2.4.4 Array.
#pragma once
#include "xls/records/CellRecord.h"
#include "xls/records/RecordList.h"

#include <memory>
#include <string>
#include <vector>

namespace nuv2xls {

NUV2XLS_PLAIN_RECORD(TArrayRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TTableRecord, TBaseRecord);

// FORMULA: the cached result it was saved with, marked for recalculation on
// load. It owns the TABLE and ARRAY records that followed it and writes them
// after itself (ARRAY first), then the STRING record of a text result.
class TFormulaRecord : public TCellRecord {
  NUV2XLS_RECORD_CLASS(TFormulaRecord)
 public:
  static constexpr size_t FixedLength = 22;
  static constexpr size_t TokensOffset = 22;
  static constexpr uint16_t CalculateOnLoad = 0x0002;

  TFormulaRecord(uint16_t recordId, TRecordBody&& body);

  // The copy has its own TABLE and ARRAY records and no cached result.
  std::unique_ptr<TBaseRecord> Clone() const override;
  void WriteTo(TRecordOutput& stream) override;
  int64_t StoredSize() const override;
  int64_t PayloadSize() const override;
  int64_t StoredSizeForSave(bool reset) override;
  bool IsFormula() const override { return true; }
  TVariant GetValue() const override { return CachedValue; }

  void SetCachedValue(TVariant value) { CachedValue = std::move(value); }
  // An error result with code 0, nothing cached.
  void ResetCachedValue();
  // The result field marks a text result, given by a STRING record.
  bool HasTextResult() const;

  // An earlier record of the same kind is freed.
  void AttachTable(std::unique_ptr<TBaseRecord> table) { Table = std::move(table); }
  void AttachArray(std::unique_ptr<TBaseRecord> array) { Array = std::move(array); }
  TBaseRecord* GetTable() const { return Table.get(); }
  TBaseRecord* GetArray() const { return Array.get(); }

  uint16_t OptionFlags() const { return GetWord(14); }
  uint16_t FormulaLength() const { return GetWord(20); }

 private:
  TVariant ReadCachedValue() const;
  bool WritesString() const;
  // The text result as a unicode string with its count.
  std::vector<uint8_t> StringBytes() const;
  int64_t StringSize(bool withHeaders) const;
  void WriteString(TRecordOutput& stream) const;

  TVariant CachedValue;
  std::unique_ptr<TBaseRecord> Table;
  std::unique_ptr<TBaseRecord> Array;
};

// STRING: the text result of the formula before it. Formulas write their own
// STRING records, so this one is never written.
class TStringRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TStringRecord)
 public:
  using TBaseRecord::TBaseRecord;
  void WriteTo(TRecordOutput&) override {}
  int64_t StoredSize() const override { return 0; }
  // The unicode string with a 2-byte count at offset 0, through the continuations.
  std::u16string Text() const;
};

// SHRFMLA, keyed by the position of the FORMULA read just before it. Body
// from offset 8: formula length, tokens, extra data.
class TShrFmlaRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TShrFmlaRecord)
 public:
  using TBaseRecord::TBaseRecord;
  std::unique_ptr<TBaseRecord> Clone() const override;
  // Takes the key from the formula before it; none fails as invalid input.
  void SetKeyFrom(const TFormulaRecord* formula);
  static uint32_t KeyOf(uint16_t row, uint16_t column) { return (uint32_t(column) << 16) | row; }
  uint32_t Key = 0;  // column * 65536 + row
};

// A sheet's SHRFMLA records while the sheet is read.
class TShrFmlaRecordList : public TBaseRecordList {
 public:
  // The shared formula with that key, or null; sorts by key first when needed.
  TShrFmlaRecord* Find(uint32_t key);
  bool KeysSorted = false;

 protected:
  void ItemAdded(TBaseRecord& record) override;
};

}  // namespace nuv2xls
