#include "xls/Worksheet.h"

#include "xls/WorkbookError.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SharedFormulas.h"
#include "xls/Globals.h"

namespace nuv2xls {

namespace {

constexpr uint16_t kImData = 0x007F;

bool IsCellRecord(uint16_t id) {
  switch (id) {
    case RecordId::Blank:
    case RecordId::Number:
    case RecordId::Label:
    case RecordId::LabelSst:
    case RecordId::RString:
    case RecordId::BoolErr:
    case RecordId::Rk:
    case RecordId::Formula:
    case RecordId::MulRk:
    case RecordId::MulBlank:
    case RecordId::Row:
    case RecordId::Dimensions:
      return true;
    default:
      return false;
  }
}

} // namespace

void TWorkSheet::ResetSection() {
  TBaseSection::ResetSection();
  for (TBaseRecordList* list : {&beforeWindow2_, &fromWindow2_, &horizontalBreaks_, &verticalBreaks_, &drawing_,
                                &cells_, &ranges_, &notes_, &columns_, &hyperlinks_})
    list->Clear();
  codeName_.reset();
  window2_ = nullptr;
  seenWindow2_ = false;
  lastDefColWidthWas8_ = true;
  lastFormula_ = nullptr;
  sharedFormulas_.Clear();
}

void TWorkSheet::LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) {
  bof_ = std::move(bof);
  for (;;) {
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header);
    const uint16_t id = record->RecordId;
    if (id == RecordId::Window2) seenWindow2_ = true;
    TBaseRecordList& current = seenWindow2_ ? fromWindow2_ : beforeWindow2_;
    OfferReference(*record);
    switch (id) {
      case RecordId::Eof:
        eof_ = std::move(record);
        FinishLoading();
        return;
      case RecordId::Bof: ThrowFileInvalid();
      case RecordId::DefColWidth:
        if (record->BodyLength() >= 2) {
          const uint16_t width = record->GetWord(0);
          if (!(DefaultColumnWidth != 0 && width == 8)) DefaultColumnWidth = width * 293;
          lastDefColWidthWas8_ = width == 8;
        }
        current.Add(std::move(record));
        continue;
      case RecordId::StandardWidth:
        if (lastDefColWidthWas8_ && record->BodyLength() >= 2) DefaultColumnWidth = record->GetWord(0);
        current.Add(std::move(record));
        continue;
      case RecordId::DefaultRowHeight:
        if (record->BodyLength() >= 4) DefaultRowHeight = record->GetWord(2);
        current.Add(std::move(record));
        continue;
      case RecordId::MsoDrawing: ReadDrawing(stream, header, std::move(record)); continue;
      case RecordId::Note: notes_.Add(std::move(record)); continue;
      case RecordId::ColInfo: columns_.Add(std::move(record)); continue;
      case RecordId::CondFmt: ReadConditionalFormat(stream, header, std::move(record)); continue;
      case RecordId::MergedCells: ranges_.Add(std::move(record)); continue;
      case RecordId::HLink: hyperlinks_.Add(std::move(record)); continue;
      case RecordId::HorizontalPageBreaks: horizontalBreaks_.Add(std::move(record)); continue;
      case RecordId::VerticalPageBreaks: verticalBreaks_.Add(std::move(record)); continue;
      case RecordId::ShrFmla:
        static_cast<TShrFmlaRecord&>(*record).SetKeyFrom(lastFormula_);
        sharedFormulas_.Add(std::move(record));
        continue;
      case RecordId::Array:
        if (!lastFormula_) ThrowFileInvalid();
        ChangeFormula([&] { lastFormula_->AttachArray(std::move(record)); });
        continue;
      case RecordId::String:
        if (!lastFormula_) ThrowFileInvalid();
        ChangeFormula([&] {
          lastFormula_->SetCachedValue(TVariant::FromWide(static_cast<const TStringRecord&>(*record).Text()));
        });
        continue;
      case RecordId::LabelSst:
        static_cast<TLabelSSTRecord&>(*record).BindToSST(globals_.SharedStrings());
        cells_.Add(std::move(record));
        continue;
      case RecordId::CodeName: codeName_.reset(static_cast<TCodeNameRecord*>(record.release())); continue;
      default:
        break;
    }
    if (dynamic_cast<TIgnoreRecord*>(record.get())) continue;
    if (id == RecordId::Dimensions) RememberDimensions(*record);
    if (IsCellRecord(id)) {
      if (id == RecordId::Formula) lastFormula_ = static_cast<TFormulaRecord*>(record.get());
      cells_.Add(std::move(record));
      continue;
    }
    current.Add(std::move(record));
  }
}

// A formula's size changes with what is attached to it after it was listed.
void TWorkSheet::ChangeFormula(const std::function<void()>& change) {
  const int64_t before = lastFormula_->StoredSize();
  change();
  cells_.AdjustStoredSize(lastFormula_->StoredSize() - before);
}

void TWorkSheet::FinishLoading() {
  ExpandSharedFormulasInRow(cells_, sharedFormulas_);
  sharedFormulas_.Clear();
  lastFormula_ = nullptr;
}

// The drawing runs on through the records that belong to its shapes: further
// MSODRAWING records, OBJ, TXO, IMDATA and the substream of an embedded chart.
void TWorkSheet::ReadDrawing(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first) {
  if (!drawing_.Empty()) ThrowFileInvalid();
  drawing_.Add(std::move(first));
  for (;;) {
    const uint16_t next = header.Id;
    if (header.AtStreamEnd) return;
    if (next == RecordId::MsoDrawing || next == RecordId::Obj || next == RecordId::Txo || next == kImData) {
      drawing_.Add(ReadNextRecord(stream, header));
      continue;
    }
    if (next == RecordId::Bof && drawing_.Last() && drawing_.Last()->RecordId == RecordId::Obj) {
      // An embedded chart: its whole BOF ... EOF substream stays with the shape.
      int depth = 0;
      do {
        if (header.AtStreamEnd) ThrowFileInvalid();  // a chart substream without its EOF
        std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header);
        if (record->RecordId == RecordId::Bof) ++depth;
        if (record->RecordId == RecordId::Eof) --depth;
        drawing_.Add(std::move(record));
      } while (depth > 0);
      continue;
    }
    return;
  }
}

void TWorkSheet::ReadConditionalFormat(TRecordInput& stream, TLookAheadHeader& header,
                                       std::unique_ptr<TBaseRecord> condFmt) {
  ranges_.Add(std::move(condFmt));
  while (header.Id == RecordId::Cf && !header.AtStreamEnd) ranges_.Add(ReadNextRecord(stream, header));
}

int64_t TWorkSheet::SavedSize() const {
  int64_t size = FrameSize() + CodeNameSize();
  for (const TBaseRecordList* list : {&beforeWindow2_, &fromWindow2_, &horizontalBreaks_, &verticalBreaks_,
                                      &drawing_, &cells_, &ranges_, &notes_, &columns_, &hyperlinks_})
    size += list->StoredSize();
  return size;
}

void TWorkSheet::WriteSection(TRecordOutput& stream) {
  RequireLoaded();
  bof_->WriteTo(stream);
  beforeWindow2_.WriteTo(stream);
  horizontalBreaks_.WriteTo(stream);
  verticalBreaks_.WriteTo(stream);
  columns_.WriteTo(stream);
  cells_.WriteTo(stream);
  drawing_.WriteTo(stream);
  notes_.WriteTo(stream);
  fromWindow2_.WriteTo(stream);
  ranges_.WriteTo(stream);
  hyperlinks_.WriteTo(stream);
  if (codeName_) codeName_->WriteTo(stream);
  eof_->WriteTo(stream);
}

} // namespace nuv2xls
