/*
 * Keeps a FORMULA record together with its cached result and the records that follow it, and finds
 * shared formulas by cell position. The constructor decodes the result field of the body; a text
 * result stays empty until SetCachedValue supplies it. StringSize and WriteString depend on the
 * same WritesString test, the same bytes and the same chunk limits, so a change to one must be
 * made in the other or the stored size no longer matches the output.
 */
#include "xls/records/FormulaRecords.h"

#include "xls/records/ExcelString.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"

#include <algorithm>

namespace nuv2xls {

namespace {

// Bytes of a text result in the STRING record and in each CONTINUE record
// after the option byte that starts it.
constexpr size_t FirstStringChunk = 8219;
// The first chunk loses 3 bytes to count and option byte, leaving 8216, or 4108 16-bit characters;
// this one holds 4109. Both are even, so no character is split between records, which TExcelString
// would refuse to read.
constexpr size_t NextStringChunk = 8218;

constexpr uint8_t TextResult = 0;
constexpr uint8_t BooleanResult = 1;
constexpr uint8_t ErrorResult = 2;

// Bytes 12 and 13 are the top word of the double at offset 6. 0xFFFF there would make it a NaN, so
// no ordinary number is mistaken for a special result.
bool IsSpecialResult(const TBaseRecord& record) { return record.GetWord(12) == 0xFFFF; }

const char16_t* ErrorText(uint8_t code) {
  switch (code) {
    case 0: return u"#NULL!";
    case 7: return u"#DIV/0!";
    case 15: return u"#VALUE!";
    case 23: return u"#REF!";
    case 29: return u"#NAME?";
    case 36: return u"#NUM!";
    case 42: return u"#N/A";
    default: return nullptr;
  }
}

int64_t SizeOf(const std::unique_ptr<TBaseRecord>& record) { return record ? record->StoredSize() : 0; }
int64_t PayloadOf(const std::unique_ptr<TBaseRecord>& record) { return record ? record->PayloadSize() : 0; }

}  // namespace

TFormulaRecord::TFormulaRecord(uint16_t recordId, TRecordBody&& body)
    : TCellRecord(recordId, std::move(body), FixedLength) {
  CachedValue = ReadCachedValue();
  // The flag is added to the others, which keep their values.
  SetWord(14, OptionFlags() | CalculateOnLoad);
}

TVariant TFormulaRecord::ReadCachedValue() const {
  if (!IsSpecialResult(*this)) return TVariant::FromDouble(GetDouble(6));
  switch (GetByte(6)) {
    case BooleanResult: return TVariant::FromBool(GetByte(8) == 1);
    case ErrorResult: {
      const char16_t* text = ErrorText(GetByte(8));
      // A code outside the table gives an empty value rather than an error.
      return text ? TVariant::FromWide(text) : TVariant();
    }
    default:
      // A text result stays empty until the STRING record after the formula
      // gives its text; without one the formula is written back without it.
      return {};
  }
}

void TFormulaRecord::ResetCachedValue() {
  static const uint8_t errorCodeZero[8] = {0x02, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // Overwrites bytes 6 to 13. The type byte is no longer TextResult, so WritesString turns false
  // and no STRING record follows.
  std::copy(std::begin(errorCodeZero), std::end(errorCodeZero), Body.begin() + 6);
  SetDWord(16, 0);
  CachedValue = {};
}

bool TFormulaRecord::HasTextResult() const { return IsSpecialResult(*this) && GetByte(6) == TextResult; }

// Both halves matter: text cached over a numeric result field is not written, nor is a text result
// whose text never came.
bool TFormulaRecord::WritesString() const { return HasTextResult() && !CachedValue.IsEmpty(); }

std::unique_ptr<TBaseRecord> TFormulaRecord::Clone() const {
  auto copy = TCellRecord::Clone();
  auto& formula = static_cast<TFormulaRecord&>(*copy);
  if (Table) formula.AttachTable(Table->Clone());
  if (Array) formula.AttachArray(Array->Clone());
  // Only the copy is reset; this record keeps its result.
  formula.ResetCachedValue();
  return copy;
}

std::vector<uint8_t> TFormulaRecord::StringBytes() const {
  return TExcelString::CreateFromText(2, false, CachedValue.ToWide()).ToBytes(true);
}

int64_t TFormulaRecord::StringSize(bool withHeaders) const {
  if (!WritesString()) return 0;
  const int64_t size = static_cast<int64_t>(StringBytes().size());
  const int64_t first = std::min<int64_t>(size, FirstStringChunk);
  // Rounds up: 20000 bytes leave 11781 after the first chunk, which need 2 CONTINUE records. The
  // total is 20002 bytes, or 20014 with three 4-byte headers.
  const int64_t continues = (size - first + NextStringChunk - 1) / NextStringChunk;
  // Every CONTINUE repeats the option byte.
  return size + continues + (withHeaders ? 4 * (1 + continues) : 0);
}

void TFormulaRecord::WriteString(TRecordOutput& stream) const {
  if (!WritesString()) return;
  const std::vector<uint8_t> bytes = StringBytes();
  // The option byte follows the 2-byte count.
  const uint8_t optionByte = bytes[2];
  size_t chunk = std::min(bytes.size(), FirstStringChunk);
  stream.WriteWord(RecordId::String);
  stream.WriteWord(static_cast<uint16_t>(chunk));
  stream.WriteBytes(bytes.data(), chunk);
  for (size_t at = chunk; at < bytes.size(); at += chunk) {
    chunk = std::min(bytes.size() - at, NextStringChunk);
    stream.WriteWord(RecordId::Continue);
    stream.WriteWord(static_cast<uint16_t>(chunk + 1));
    stream.WriteBytes(&optionByte, 1);
    stream.WriteBytes(bytes.data() + at, chunk);
  }
}

void TFormulaRecord::WriteTo(TRecordOutput& stream) {
  TCellRecord::WriteTo(stream);
  if (Array) Array->WriteTo(stream);
  if (Table) Table->WriteTo(stream);
  WriteString(stream);
}

int64_t TFormulaRecord::StoredSize() const {
  return TCellRecord::StoredSize() + SizeOf(Table) + SizeOf(Array) + StringSize(true);
}

int64_t TFormulaRecord::StoredSizeForSave(bool reset) {
  // The reset changes the record itself and must come before measuring, as it drops the STRING
  // record from the size.
  if (reset) ResetCachedValue();
  return StoredSize();
}

int64_t TFormulaRecord::PayloadSize() const {
  return TCellRecord::PayloadSize() + PayloadOf(Table) + PayloadOf(Array) + StringSize(false);
}

std::u16string TStringRecord::Text() const {
  TRecordCursor cursor{this, 0};
  return TExcelString::CreateFromRecord(2, cursor).Text();
}

std::unique_ptr<TBaseRecord> TShrFmlaRecord::Clone() const {
  auto copy = TBaseRecord::Clone();
  static_cast<TShrFmlaRecord&>(*copy).Key = Key;
  return copy;
}

void TShrFmlaRecord::SetKeyFrom(const TFormulaRecord* formula) {
  if (!formula) ThrowFileInvalid();
  // Row 5, column 2 gives 0x00020005.
  Key = KeyOf(formula->Row(), formula->Column());
}

void TShrFmlaRecordList::ItemAdded(TBaseRecord& record) {
  TBaseRecordList::ItemAdded(record);
  // Only adding a record clears the flag, so a Key has to be set before the first Find; changing
  // it later would leave the order wrong.
  KeysSorted = false;
}

TShrFmlaRecord* TShrFmlaRecordList::Find(uint32_t key) {
  auto& items = RawItems();
  const auto keyOf = [](const std::unique_ptr<TBaseRecord>& r) { return static_cast<TShrFmlaRecord&>(*r).Key; };
  if (!KeysSorted) {
    // Reorders the list itself. Being stable, it keeps records with equal keys in the order they
    // were added, and the search returns the first of them.
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); });
    KeysSorted = true;
  }
  const auto found =
      std::lower_bound(items.begin(), items.end(), key, [&](const auto& r, uint32_t k) { return keyOf(r) < k; });
  return found != items.end() && keyOf(*found) == key ? static_cast<TShrFmlaRecord*>(found->get()) : nullptr;
}

}  // namespace nuv2xls
