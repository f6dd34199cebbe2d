#include "xls/Worksheet.h"

#include <algorithm>

#include "xls/DamageContext.h"
#include "xls/Globals.h"
#include "xls/WorkbookError.h"
#include "xls/records/RecordCast.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"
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
    case RecordId::Formula4: return true;
    default: return false;
  }
}

}  // namespace

TWorkSheet::TWorkSheet(TWorkbookGlobals& globals, TRecordArena* recordArena)
    : TSheet(globals),
      recordArena_(recordArena),
      cells_(std::make_unique<TCells>(&globals.SharedStrings(), &columnFormats_)) {
  cells_->CellRows.SetRecordArena(recordArena_);
}

TWorkSheet::~TWorkSheet() = default;

void TWorkSheet::ResetSection() {
  if (kept_)
    ForEachKeptLabel(
        [&](size_t, uint32_t index) { globals_.SharedStrings().Release(globals_.SharedStrings().LoadedEntry(index)); });
  kept_ = false;
  keptRecords_.clear();
  keptSelected_ = keptCodeName_ = false;
  TBaseSection::ResetSection();
  for (TBaseRecordList* list :
       {&beforeWindow2_, &fromWindow2_, &horizontalBreaks_, &verticalBreaks_, &ranges_, &columns_, &hyperlinks_})
    list->Clear();
  notes_.Clear();
  drawing_.reset();
  cells_ = std::make_unique<TCells>(&globals_.SharedStrings(), &columnFormats_);
  cells_->CellRows.SetRecordArena(recordArena_);
  columnFormats_.Clear();
  codeName_.reset();
  window2_ = nullptr;
  seenWindow2_ = false;
  lastDefColWidthWas8_ = true;
  lastFormula_ = nullptr;
  sharedFormulas_.Clear();
}

void TWorkSheet::ParseRecords(TRecordInput& stream, TLookAheadHeader& header) {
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
      case RecordId::Note: notes_.Add(TakeRecordAs<TNoteRecord>(std::move(record))); continue;
      case RecordId::ColInfo:
        columnFormats_.Add(RecordAs<TColInfoRecord>(*record));
        columns_.Add(std::move(record));
        continue;
      case RecordId::CondFmt: ReadConditionalFormat(stream, header, std::move(record)); continue;
      case RecordId::MergedCells: ranges_.Add(std::move(record)); continue;
      case RecordId::HLink: hyperlinks_.Add(std::move(record)); continue;
      case RecordId::HorizontalPageBreaks: horizontalBreaks_.Add(std::move(record)); continue;
      case RecordId::VerticalPageBreaks: verticalBreaks_.Add(std::move(record)); continue;
      case RecordId::Dimensions: RememberDimensions(*record); continue;
      case RecordId::Row: cells_->AddRowRecord(TakeRecordAs<TRowRecord>(std::move(record))); continue;
      case RecordId::MulRk:
      case RecordId::MulBlank: cells_->AddMultiple(RecordAs<TMultipleValueRecord>(*record)); continue;
      case RecordId::ShrFmla:
        RecordAs<TShrFmlaRecord>(*record).SetKeyFrom(lastFormula_);
        sharedFormulas_.Add(std::move(record));
        continue;
      case RecordId::Array:
        if (!lastFormula_) ThrowFileInvalid();
        lastFormula_->AttachArray(std::move(record));
        continue;
      case RecordId::String:
        if (!lastFormula_) ThrowFileInvalid();
        lastFormula_->SetCachedValue(TVariant::FromWide(RecordAs<TStringRecord>(*record).Text()));
        continue;
      case RecordId::LabelSst:
        // A cell beyond the last column is never written; bound, it would
        // still count as a reference to its string.
        if (record->BodyLength() >= 4 && record->GetWord(2) > MaxColumn) continue;
        RecordAs<TLabelSSTRecord>(*record).BindToSST(globals_.SharedStrings());
        break;
      case RecordId::CodeName: codeName_ = TakeRecordAs<TCodeNameRecord>(std::move(record)); continue;
      default: break;
    }
    if (IsDiscardedRecord(id)) continue;
    if (IsCellRecord(id)) {
      if (id == RecordId::Formula || id == RecordId::Formula4) lastFormula_ = &RecordAs<TFormulaRecord>(*record);
      cells_->AddCell(TakeRecordAs<TCellRecord>(std::move(record)));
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
  keptOffset_ = header.Offset;
  if (!keepUntilUsed_) {
    ParseRecords(stream, header);
    return;
  }
  if (KeepRecords(stream, header)) return;
  EnsureParsed();  // a record asks for it: its failures are the load's
}

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t DWord(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A LABELSST that a kept sheet can write back with the saved table's index.
bool KeptLabelValid(const uint8_t* body, size_t length, const TSST& strings) {
  return length >= 10 && DWord(body + 6) < strings.LoadedCount() && Word(body + 2) <= MaxColumn;
}

}  // namespace

bool TWorkSheet::KeepRecords(TRecordInput& stream, TLookAheadHeader& header) {
  kept_ = true;
  // The last sheet has no BOUNDSHEET after it: the rest of the stream is its hint.
  constexpr uint64_t kMostHint = 64 << 20;
  keptRecords_.assign(sizeHint_ > 0 ? sizeHint_ : static_cast<size_t>(std::min(stream.BytesLeft() + 8, kMostHint)), 0);
  size_t used = 0;
  keptDropped_ = 0;
  TSST& strings = globals_.SharedStrings();
  int depth = 1;  // BOF ... EOF nesting: embedded charts have their own
  bool dropping = false;
  bool keep = true;
  while (!header.AtStreamEnd) {
    const uint16_t id = header.Id;
    if (id == RecordId::Eof && depth == 1) {
      keptRecords_.resize(used);
      eof_ = ReadNextRecord(stream, header, recordArena_);
      return keep;
    }
    // Index records point into the stream as it was: they are not written,
    // as when the sheet is taken apart, and a dropped record's CONTINUE
    // records go with it.
    if (id != RecordId::Continue) dropping = IsDiscardedRecord(id);
    if (dropping) keptDropped_ += 4 + header.Length;
    // The buffer grows in large steps; the bytes past `used` are room.
    const size_t at = used;
    if (at + 8 + header.Length > keptRecords_.size())
      keptRecords_.resize(std::max(2 * keptRecords_.size(), at + 8 + header.Length + 4096));
    used += ReadRawRecord(stream, header, keptRecords_.data() + at);
    uint8_t* body = keptRecords_.data() + at + 4;
    const size_t length = used - at - 4;
    switch (id) {
      case RecordId::Bof: ++depth; break;
      case RecordId::Eof: --depth; break;
      case RecordId::LabelSst:
        // A string index outside the table, or a cell past the last column,
        // is the parser's to judge.
        if (KeptLabelValid(body, length, strings))
          strings.AddRef(strings.LoadedEntry(DWord(body + 6)));
        else
          keep = false;
        break;
      case RecordId::Formula:
      case RecordId::Formula4:
        // Formulas are saved marked for calculation on load, as parsed ones are.
        if (depth == 1 && length >= 16) body[14] |= 0x02;
        break;
      case RecordId::Window2:
        if (depth == 1 && length >= 2) keptSelected_ = (Word(body) & 0x0200) != 0;
        break;
      case RecordId::CodeName:
        if (depth == 1) {
          codeName_ = std::make_unique<TCodeNameRecord>(RecordId::CodeName, TRecordBody(body, length));
          keptCodeName_ = true;
        }
        break;
      default: break;
    }
  }
  // The stream ends before the sheet's EOF: the parser says what follows.
  keptRecords_.resize(used);
  return false;
}

template <class TVisit>
void TWorkSheet::ForEachKeptLabel(TVisit visit) const {
  const uint8_t* data = keptRecords_.data();
  for (size_t at = 0; at + 4 <= keptRecords_.size();) {
    const uint16_t id = Word(data + at);
    const size_t length = Word(data + at + 2);
    if (id == RecordId::LabelSst && KeptLabelValid(data + at + 4, length, globals_.SharedStrings()))
      visit(at + 4, DWord(data + at + 10));
    at += 4 + length;
  }
}

bool TWorkSheet::Selected() const { return kept_ ? keptSelected_ : TSheet::Selected(); }

void TWorkSheet::SetCodeName(std::unique_ptr<TCodeNameRecord> record) {
  codeName_ = std::move(record);
  keptCodeName_ = false;  // a kept sheet writes it before its EOF
}

// Takes the kept records apart through the same reader as a sheet read from
// the stream; the strings they name are referenced by the cells from then on.
void TWorkSheet::EnsureParsed() {
  if (!kept_) return;
  TSST& strings = globals_.SharedStrings();
  ForEachKeptLabel([&](size_t, uint32_t index) { strings.Release(strings.LoadedEntry(index)); });
  const std::vector<uint8_t> records = std::move(keptRecords_);
  keptRecords_ = {};
  kept_ = false;
  std::unique_ptr<TCodeNameRecord> added = keptCodeName_ ? nullptr : std::move(codeName_);
  codeName_.reset();
  keptCodeName_ = false;
  std::unique_ptr<TBaseRecord> eof = std::move(eof_);
  TMemoryRecordInput input(records);
  TLookAheadHeader header;
  header.Read = keptOffset_;
  ReadWithDamageContext(header, [&] {
    ReadLookAheadHeader(input, header);
    ParseRecords(input, header);
  });
  if (eof) eof_ = std::move(eof);
  if (added && !codeName_) codeName_ = std::move(added);
  globals_.DrawingGroup().SettlePictureStore();
}

int64_t TWorkSheet::SavedSize() const {
  if (kept_)
    return FrameSize() + static_cast<int64_t>(keptRecords_.size() - keptDropped_) +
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
    const TSST& strings = globals_.SharedStrings();
    const uint8_t* data = keptRecords_.data();
    size_t run = 0;  // start of the bytes not yet written
    bool dropping = false;
    for (size_t at = 0; at + 4 <= keptRecords_.size();) {
      const uint16_t id = Word(data + at);
      const size_t length = Word(data + at + 2);
      if (id != RecordId::Continue) dropping = IsDiscardedRecord(id);
      if (dropping) {
        stream.WriteBytes(data + run, at - run);
        run = at + 4 + length;
      } else if (id == RecordId::LabelSst && KeptLabelValid(data + at + 4, length, strings)) {
        stream.WriteBytes(data + run, at + 10 - run);
        uint8_t saved[4];
        const uint32_t value = strings.SaveIndex(strings.LoadedEntry(DWord(data + at + 10)));
        for (int i = 0; i < 4; ++i) saved[i] = static_cast<uint8_t>(value >> (8 * i));
        stream.WriteBytes(saved, sizeof saved);
        run = at + 14;
      }
      at += 4 + length;
    }
    stream.WriteBytes(data + run, keptRecords_.size() - run);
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
