/*
 * Loads a chart sheet, or one of an unsupported kind, into a flat record list and writes it back
 * between its BOF and EOF. LoadSection takes the BOF already read, then LoadRecords reads on to
 * the EOF, setting the code name aside and noting WINDOW2 and the dimensions on the way.
 */
#include "xls/Sections.h"

#include "xls/Globals.h"
#include "xls/WorkbookError.h"
#include "xls/records/DrawingRecords.h"
#include "xls/records/RecordCast.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"

namespace nuv2xls {

void TBaseSection::ResetSection() {
  bof_.reset();
  eof_.reset();
}

void TBaseSection::RequireLoaded() const {
  if (!bof_ || !eof_) throw EXlsWorkbookError(WorkbookMessages::SectionNotLoaded);
}

int64_t TBaseSection::FrameSize() const {
  RequireLoaded();
  return bof_->StoredSize() + eof_->StoredSize();
}

void TSheet::RememberDimensions(const TBaseRecord& record) {
  // The last field ends at byte 12; a shorter record leaves the earlier values standing.
  if (record.BodyLength() < 12) return;
  DimFirstRow = record.GetDWord(0);
  DimLastRowPlus1 = record.GetDWord(4);
  DimFirstColumn = record.GetWord(8);
  DimLastColumnPlus1 = record.GetWord(10);
}

void TSheet::OfferReference(TBaseRecord& record) {
  // Not owned: the caller goes on to store the record, so a reset must null this pointer too.
  if (record.RecordId == RecordId::Window2) window2_ = &RecordAs<TWindow2Record>(record);
}

void TWbxChart::ResetSection() {
  TBaseSection::ResetSection();
  records_.Clear();
  codeName_.reset();
  window2_ = nullptr;
}

// Must equal what WriteSection writes, since later sheets' stream positions are summed from it:
// after 1000 bytes of globals and 400 here, the next sheet starts at 1400.
int64_t TWbxChart::SavedSize() const { return FrameSize() + records_.StoredSize() + CodeNameSize(); }

void TWbxChart::LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) {
  bof_ = std::move(bof);
  LoadRecords(stream, header);
}

// Within a BEGIN ... END block an EOF cannot belong: a block that never
// closes is a damaged file, not a reason to read on forever.
void TWbxChart::LoadRecords(TRecordInput& stream, TLookAheadHeader& header) {
  const bool chart = Kind() == TSheetKind::Chart;
  int depth = 0;
  for (;;) {
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header);
    const uint16_t id = record->RecordId;
    if (id == RecordId::Eof) {
      if (depth > 0) ThrowFileInvalid();
      eof_ = std::move(record);
      return;
    }
    if (id == RecordId::Bof) ThrowFileInvalid();
    if (IsDiscardedRecord(id)) continue;
    if (id == RecordId::CodeName) {
      codeName_ = TakeRecordAs<TCodeNameRecord>(std::move(record));
      continue;
    }
    if (chart && id == RecordId::ChartBegin) ++depth;
    // A stray END at depth 0 is stored but not counted; a negative depth would hide a later
    // unclosed BEGIN.
    if (chart && id == RecordId::ChartEnd && depth > 0) --depth;
    if (id == RecordId::Dimensions) RememberDimensions(*record);
    if (id == RecordId::LabelSst) RecordAs<TLabelSSTRecord>(*record).BindToSST(globals_.SharedStrings());
    OfferReference(*record);
    records_.Add(std::move(record));
  }
}

void TWbxChart::WriteSection(TRecordOutput& stream) {
  RequireLoaded();
  bof_->WriteTo(stream);
  records_.WriteTo(stream);
  if (codeName_) codeName_->WriteTo(stream);
  eof_->WriteTo(stream);
}

}  // namespace nuv2xls
