#include "xls/Worksheet.h"

#include "xls/Globals.h"
#include "xls/WorkbookError.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SharedFormulas.h"

namespace nuv2xls {

namespace {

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
    case RecordId::Formula4:
      return true;
    default:
      return false;
  }
}

template <class T>
std::unique_ptr<T> TakeAs(std::unique_ptr<TBaseRecord>& record) {
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

} // namespace

TWorkSheet::TWorkSheet(TWorkbookGlobals& globals, TRecordArena* recordArena)
    : TSheet(globals), recordArena_(recordArena), cells_(std::make_unique<TCells>(&globals.SharedStrings(), &columnFormats_)) {}

void TWorkSheet::ResetSection() {
  TBaseSection::ResetSection();
  for (TBaseRecordList* list : {&beforeWindow2_, &fromWindow2_, &horizontalBreaks_, &verticalBreaks_, &ranges_,
                                &columns_, &hyperlinks_})
    list->Clear();
  notes_.Clear();
  drawing_.reset();
  cells_ = std::make_unique<TCells>(&globals_.SharedStrings(), &columnFormats_);
  columnFormats_.Clear();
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
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header, recordArena_);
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
      case RecordId::Note: notes_.Add(TakeAs<TNoteRecord>(record)); continue;
      case RecordId::ColInfo:
        columnFormats_.Add(static_cast<const TColInfoRecord&>(*record));
        columns_.Add(std::move(record));
        continue;
      case RecordId::CondFmt: ReadConditionalFormat(stream, header, std::move(record)); continue;
      case RecordId::MergedCells: ranges_.Add(std::move(record)); continue;
      case RecordId::HLink: hyperlinks_.Add(std::move(record)); continue;
      case RecordId::HorizontalPageBreaks: horizontalBreaks_.Add(std::move(record)); continue;
      case RecordId::VerticalPageBreaks: verticalBreaks_.Add(std::move(record)); continue;
      case RecordId::Dimensions: RememberDimensions(*record); continue;
      case RecordId::Row: cells_->AddRowRecord(TakeAs<TRowRecord>(record)); continue;
      case RecordId::MulRk:
      case RecordId::MulBlank: cells_->AddMultiple(static_cast<TMultipleValueRecord&>(*record)); continue;
      case RecordId::ShrFmla:
        static_cast<TShrFmlaRecord&>(*record).SetKeyFrom(lastFormula_);
        sharedFormulas_.Add(std::move(record));
        continue;
      case RecordId::Array:
        if (!lastFormula_) ThrowFileInvalid();
        lastFormula_->AttachArray(std::move(record));
        continue;
      case RecordId::String:
        if (!lastFormula_) ThrowFileInvalid();
        lastFormula_->SetCachedValue(TVariant::FromWide(static_cast<const TStringRecord&>(*record).Text()));
        continue;
      case RecordId::LabelSst:
        // A cell beyond the last column is never written; bound, it would
        // still count as a reference to its string.
        if (record->BodyLength() >= 4 && record->GetWord(2) > MaxColumn) continue;
        static_cast<TLabelSSTRecord&>(*record).BindToSST(globals_.SharedStrings());
        break;
      case RecordId::CodeName: codeName_ = TakeAs<TCodeNameRecord>(record); continue;
      default:
        break;
    }
    if (IsDiscardedRecord(id)) continue;
    if (IsCellRecord(id)) {
      if (id == RecordId::Formula || id == RecordId::Formula4) lastFormula_ = static_cast<TFormulaRecord*>(record.get());
      cells_->AddCell(TakeAs<TCellRecord>(record));
      continue;
    }
    current.Add(std::move(record));
  }
}

void TWorkSheet::FinishLoading() {
  notes_.Link(drawing_.get());
  ExpandSharedFormulas(*cells_, sharedFormulas_);
  sharedFormulas_.Clear();
  lastFormula_ = nullptr;
  cells_->EnsureRowRecords();
}

// The drawing layer reads on through the records of its shapes: further
// MSODRAWING records, OBJ, TXO, IMDATA and the substream of an embedded chart.
void TWorkSheet::ReadDrawing(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first) {
  if (drawing_) ThrowFileInvalid();
  drawing_ = std::make_unique<TDrawing>(globals_.DrawingGroup());
  TSST& strings = globals_.SharedStrings();
  drawing_->Load(stream, header, [&strings](TBaseRecord& label) {
    static_cast<TLabelSSTRecord&>(label).BindToSST(strings);
  }, std::move(first));
}

void TWorkSheet::ReadConditionalFormat(TRecordInput& stream, TLookAheadHeader& header,
                                       std::unique_ptr<TBaseRecord> condFmt) {
  ranges_.Add(std::move(condFmt));
  while (header.Id == RecordId::Cf && !header.AtStreamEnd) ranges_.Add(ReadNextRecord(stream, header));
}

int64_t TWorkSheet::SavedSize() const {
  int64_t size = FrameSize() + CodeNameSize() + cells_->StoredSizeForSave(false) + notes_.StoredSize() +
                 (drawing_ ? drawing_->StoredSize() : 0);
  for (const TBaseRecordList* list :
       {&beforeWindow2_, &fromWindow2_, &horizontalBreaks_, &verticalBreaks_, &ranges_, &columns_, &hyperlinks_})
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
  cells_->WriteTo(stream);
  if (drawing_) drawing_->WriteTo(stream);
  notes_.WriteTo(stream);
  fromWindow2_.WriteTo(stream);
  ranges_.WriteTo(stream);
  hyperlinks_.WriteTo(stream);
  if (codeName_) codeName_->WriteTo(stream);
  eof_->WriteTo(stream);
}

} // namespace nuv2xls
