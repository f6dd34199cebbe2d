#include "xls/Worksheet.h"

#include <algorithm>

#include "xls/DamageContext.h"
#include "xls/Globals.h"
#include "xls/WorkbookError.h"
#include "xls/records/RecordCast.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RowBlocks.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SharedFormulas.h"

namespace nuv2xls {

TWorkSheet::TWorkSheet(TWorkbookGlobals& globals, TRecordArena* recordArena)
    : TSheet(globals), recordArena_(recordArena), cells_(NewCells()) {}

// Cells made by value puts come from the sheet's record arena, as its records do.
std::unique_ptr<TCells> TWorkSheet::NewCells() {
  auto cells = std::make_unique<TCells>(&globals_.SharedStrings(), &columnFormats_);
  cells->CellRows.SetRecordArena(recordArena_);
  return cells;
}

TWorkSheet::~TWorkSheet() = default;

void TWorkSheet::ResetSection() {
  if (kept_) keptRecords_->ReleaseLabels(globals_.SharedStrings(), 0, keptRecords_->Bytes.size());
  kept_ = false;
  keptRecords_.reset();
  regionFits_ = false;
  cells_->ReleaseKeptBlocks();
  keptSelected_ = keptCodeName_ = false;
  TBaseSection::ResetSection();
  for (TBaseRecordList* list :
       {&beforeWindow2_, &fromWindow2_, &horizontalBreaks_, &verticalBreaks_, &ranges_, &columns_, &hyperlinks_})
    list->Clear();
  notes_.Clear();
  drawing_.reset();
  cells_ = NewCells();
  columnFormats_.Clear();
  codeName_.reset();
  window2_ = nullptr;
  seenWindow2_ = false;
  lastDefColWidthWas8_ = true;
  lastFormula_ = nullptr;
  sharedFormulas_.Clear();
}

void TWorkSheet::ParseRecords(TMemoryRecordInput& stream, TLookAheadHeader& header,
                              const std::vector<TRowBlockCut>& blocks) {
  const uint64_t keptOffset = keptRecords_->StreamOffset;
  for (;;) {
    if (!blocks.empty() && header.Offset == keptOffset + regionBegin_ && !header.AtStreamEnd) {
      // The cell records: the blocks not kept are taken apart, the rest read on after them.
      for (const TRowBlockCut& block : blocks)
        if (!block.Keep)
          ParseBlock(std::span<const uint8_t>(keptRecords_->Bytes).subspan(block.Begin, block.End - block.Begin),
                     keptOffset + block.Begin);
      stream.Seek(regionEnd_);
      header.Read = keptOffset + regionEnd_;
      ReadLookAheadHeader(stream, header);
      regionTaken_ = true;
      // What follows a cell record is checked as the reader checks it: a
      // screen tip belongs to the hyperlink before it, and none is.
      if (header.Id == RecordId::HLinkToolTip && !header.AtStreamEnd) {
        BlameNextRecord(header);
        ThrowFileInvalid();
      }
    }
    if (TakeRecord(ReadNextRecord(stream, header, recordArena_), stream, header)) return;
  }
}

void TWorkSheet::ParseBlock(std::span<const uint8_t> bytes, uint64_t streamOffset) {
  TMemoryRecordInput input(bytes);
  TLookAheadHeader header;
  header.Read = streamOffset;
  ReadWithDamageContext(header, [&] {
    ReadLookAheadHeader(input, header);
    while (!header.AtStreamEnd) TakeRecord(ReadNextRecord(input, header, recordArena_), input, header);
  });
  lastFormula_ = nullptr;  // no record of another block refers to a formula of this one
}

bool TWorkSheet::TakeRecord(std::unique_ptr<TBaseRecord> record, TRecordInput& stream, TLookAheadHeader& header) {
  const uint16_t id = record->RecordId;
  if (id == RecordId::Window2) seenWindow2_ = true;
  TBaseRecordList& current = seenWindow2_ ? fromWindow2_ : beforeWindow2_;
  OfferReference(*record);
  switch (id) {
    case RecordId::Eof:
      eof_ = std::move(record);
      FinishLoading();
      return true;
    case RecordId::Bof: ThrowFileInvalid();
    case RecordId::DefColWidth:
      if (record->BodyLength() >= 2) {
        const uint16_t width = record->GetWord(0);
        if (!(DefaultColumnWidth != 0 && width == 8)) DefaultColumnWidth = width * 293;
        lastDefColWidthWas8_ = width == 8;
      }
      current.Add(std::move(record));
      return false;
    case RecordId::StandardWidth:
      if (lastDefColWidthWas8_ && record->BodyLength() >= 2) DefaultColumnWidth = record->GetWord(0);
      current.Add(std::move(record));
      return false;
    case RecordId::DefaultRowHeight:
      if (record->BodyLength() >= 4) DefaultRowHeight = record->GetWord(2);
      current.Add(std::move(record));
      return false;
    case RecordId::MsoDrawing: ReadDrawing(stream, header, std::move(record)); return false;
    case RecordId::Note: notes_.Add(TakeRecordAs<TNoteRecord>(std::move(record))); return false;
    case RecordId::ColInfo:
      columnFormats_.Add(RecordAs<TColInfoRecord>(*record));
      columns_.Add(std::move(record));
      return false;
    case RecordId::CondFmt: ReadConditionalFormat(stream, header, std::move(record)); return false;
    case RecordId::MergedCells: ranges_.Add(std::move(record)); return false;
    case RecordId::HLink: hyperlinks_.Add(std::move(record)); return false;
    case RecordId::HorizontalPageBreaks: horizontalBreaks_.Add(std::move(record)); return false;
    case RecordId::VerticalPageBreaks: verticalBreaks_.Add(std::move(record)); return false;
    case RecordId::Dimensions: RememberDimensions(*record); return false;
    case RecordId::Row: cells_->AddRowRecord(TakeRecordAs<TRowRecord>(std::move(record))); return false;
    case RecordId::MulRk:
    case RecordId::MulBlank: cells_->AddMultiple(RecordAs<TMultipleValueRecord>(*record)); return false;
    case RecordId::ShrFmla:
      RecordAs<TShrFmlaRecord>(*record).SetKeyFrom(lastFormula_);
      sharedFormulas_.Add(std::move(record));
      return false;
    case RecordId::Array:
      if (!lastFormula_) ThrowFileInvalid();
      lastFormula_->AttachArray(std::move(record));
      return false;
    case RecordId::String:
      if (!lastFormula_) ThrowFileInvalid();
      lastFormula_->SetCachedValue(TVariant::FromWide(RecordAs<TStringRecord>(*record).Text()));
      return false;
    case RecordId::LabelSst:
      // A cell beyond the last column is never written; bound, it would
      // still count as a reference to its string.
      if (record->BodyLength() >= 4 && record->GetWord(2) > MaxColumn) return false;
      RecordAs<TLabelSSTRecord>(*record).BindToSST(globals_.SharedStrings());
      break;
    case RecordId::CodeName: codeName_ = TakeRecordAs<TCodeNameRecord>(std::move(record)); return false;
    default: break;
  }
  if (IsDiscardedRecord(id)) return false;
  if (IsCellRecord(id)) {
    if (id == RecordId::Formula || id == RecordId::Formula4) lastFormula_ = &RecordAs<TFormulaRecord>(*record);
    cells_->AddCell(TakeRecordAs<TCellRecord>(std::move(record)));
    return false;
  }
  current.Add(std::move(record));
  return false;
}

void TWorkSheet::FinishLoading() {
  notes_.Link(drawing_.get());
  ExpandSharedFormulas(*cells_, sharedFormulas_);
  sharedFormulas_.Clear();
  lastFormula_ = nullptr;
  cells_->DropOverwrittenCells();
  cells_->EnsureRowRecords();
}

// The drawing layer reads on through the records of its shapes: further
// MSODRAWING records, OBJ, TXO, IMDATA and the substream of an embedded chart.
void TWorkSheet::ReadDrawing(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first) {
  if (drawing_) ThrowFileInvalid();
  drawing_ = std::make_unique<TDrawing>(globals_.DrawingGroup());
  TSST& strings = globals_.SharedStrings();
  drawing_->Load(
      stream, header, [&strings](TBaseRecord& label) { RecordAs<TLabelSSTRecord>(label).BindToSST(strings); },
      std::move(first));
}

void TWorkSheet::ReadConditionalFormat(TRecordInput& stream, TLookAheadHeader& header,
                                       std::unique_ptr<TBaseRecord> condFmt) {
  ranges_.Add(std::move(condFmt));
  while (header.Id == RecordId::Cf && !header.AtStreamEnd) ranges_.Add(ReadNextRecord(stream, header));
}

void TWorkSheet::LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) {
  bof_ = std::move(bof);
  // Read as they are in one pass, the records are taken apart from memory
  // when the sheet is to be parsed at once.
  if (KeepRecords(stream, header) && keepUntilUsed_) return;
  EnsureParsed();  // its failures are the load's
}

bool TWorkSheet::Selected() const { return kept_ ? keptSelected_ : TSheet::Selected(); }

void TWorkSheet::SetCodeName(std::unique_ptr<TCodeNameRecord> record) {
  codeName_ = std::move(record);
  keptCodeName_ = false;  // a kept sheet writes it before its EOF
}

// Takes the kept records apart through the same reader as a sheet read from
// the stream; the strings they name are referenced by the cells from then on,
// but for the row blocks that stay as read, which keep their references.
void TWorkSheet::EnsureParsed() {
  if (!kept_) return;
  TSST& strings = globals_.SharedStrings();
  TKeptRecords& records = *keptRecords_;
  records.ReleaseLabels(strings, 0, records.Bytes.size());
  const std::span<const uint8_t> bytes = records.AsRead(0, records.Bytes.size());
  kept_ = false;
  std::unique_ptr<TCodeNameRecord> added = keptCodeName_ ? nullptr : std::move(codeName_);
  codeName_.reset();
  keptCodeName_ = false;
  std::unique_ptr<TBaseRecord> eof = std::move(eof_);
  std::vector<TRowBlockCut> blocks;
  if (regionFits_) blocks = CutRowBlocks(bytes.data(), regionBegin_, regionEnd_, strings);
  if (std::none_of(blocks.begin(), blocks.end(), [](const TRowBlockCut& block) { return block.Keep; })) blocks.clear();
  TMemoryRecordInput input(bytes);
  TLookAheadHeader header;
  header.Read = records.StreamOffset;
  regionTaken_ = false;
  ReadWithDamageContext(header, [&] {
    ReadLookAheadHeader(input, header);
    ParseRecords(input, header, blocks);
  });
  if (!regionTaken_) blocks.clear();  // a record read on into the cell records: they were all taken apart
  if (eof) eof_ = std::move(eof);
  if (added && !codeName_) codeName_ = std::move(added);
  globals_.DrawingGroup().SettlePictureStore();
  if (blocks.empty())
    keptRecords_.reset();
  else
    cells_->KeepRowBlocks(std::move(keptRecords_), blocks);
}

TCells& TWorkSheet::Cells() {
  EnsureParsed();
  for (size_t i = 0; cells_->KeptBlockCount() > 0; ++i) TakeKeptBlock(i);
  return *cells_;
}

TCells& TWorkSheet::CellsWithRow(int row) {
  EnsureParsed();
  if (const int block = cells_->KeptBlockHolding(row); block >= 0) TakeKeptBlock(static_cast<size_t>(block));
  return *cells_;
}

void TWorkSheet::TakeKeptBlock(size_t index) {
  uint64_t streamOffset = 0;
  const std::span<const uint8_t> bytes = cells_->TakeKeptBlock(index, streamOffset);
  if (!bytes.empty()) ParseBlock(bytes, streamOffset);
  cells_->DropTakenBlocks();
}

int64_t TWorkSheet::SavedSize() const {
  if (kept_)
    return FrameSize() + keptRecords_->WrittenSize(0, keptRecords_->Bytes.size()) +
           (keptCodeName_ ? 0 : CodeNameSize());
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
  if (kept_) {
    // As read, but for the records not written and the string indices of the
    // table as now saved.
    keptRecords_->Write(stream, globals_.SharedStrings(), 0, keptRecords_->Bytes.size());
    if (codeName_ && !keptCodeName_) codeName_->WriteTo(stream);
    eof_->WriteTo(stream);
    return;
  }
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

}  // namespace nuv2xls
