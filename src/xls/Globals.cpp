/*
 * Loads the workbook globals from a record stream, measures them and writes them back. LoadSection
 * sorts the records by identifier into lists of their own or into others_, which keeps the rest in
 * reading order, until EOF ends the section. WriteSection writes group by group, so the order
 * between groups can differ from the stream that was read. XF, FONT and FORMAT records come out
 * through placeholders in others_.
 */
#include "xls/Globals.h"

#include "xls/WorkbookError.h"
#include "xls/records/RecordCast.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"

namespace nuv2xls {

namespace {

// Expects the options byte at offset and the characters right after it. count is in characters, so
// a wide string takes 2 * count bytes.
std::u16string ReadCharacters(const TBaseRecord& record, size_t offset, size_t count) {
  const uint8_t options = record.GetByte(offset);
  std::u16string text;
  text.reserve(count);
  size_t pos = offset + 1;
  for (size_t i = 0; i < count; ++i) {
    if (options & 1) {
      text += static_cast<char16_t>(record.GetWord(pos));
      pos += 2;
    } else {
      text += static_cast<char16_t>(record.GetByte(pos));
      pos += 1;
    }
  }
  return text;
}

}  // namespace

std::u16string ReadCountedString16(const TBaseRecord& record, size_t offset) {
  return ReadCharacters(record, offset + 2, record.GetWord(offset));
}

std::u16string ReadCountedString8(const TBaseRecord& record, size_t offset) {
  return ReadCharacters(record, offset + 1, record.GetByte(offset));
}

// One character above U+00FF makes the whole string wide. "Ab" gives 02 00 00 41 62: count,
// options, one byte each; the single character U+0416 gives 01 00 01 16 04, low byte first.
TRecordBody CountedString16Body(const std::u16string& text) {
  bool wide = false;
  for (char16_t c : text) wide = wide || c > 0xFF;
  std::vector<uint8_t> body;
  body.push_back(static_cast<uint8_t>(text.size() & 0xFF));
  body.push_back(static_cast<uint8_t>(text.size() >> 8));
  body.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    body.push_back(static_cast<uint8_t>(c & 0xFF));
    if (wide) body.push_back(static_cast<uint8_t>(c >> 8));
  }
  return body;
}

void TWorkbookGlobals::ResetSection() {
  TBaseSection::ResetSection();
  others_.Clear();  // placeholders first: they refer to the lists below
  sst_ = std::make_unique<TSST>();
  references_.Clear();
  boundSheets_.Clear();
  sheetNames_.clear();
  names_.Clear();
  drawingGroup_ = std::make_unique<TDrawingGroup>();
  xfs_.Clear();
  fonts_.Clear();
  formats_.Clear();
  // Both pointed at records that others_ owned, which are gone by now.
  window1_ = nullptr;
  dateMode_ = nullptr;
  hasMacros_ = template_ = false;
  codeName_.clear();
}

bool TWorkbookGlobals::Uses1904Dates() const {
  // Without the record, or with a body too short to hold the word, the answer is false.
  return dateMode_ && dateMode_->BodyLength() >= 2 && dateMode_->GetWord(0) == 1;
}

// The first XF, FONT or FORMAT leaves a placeholder, so the whole list is
// written back where its first member stood.
void TWorkbookGlobals::AppendToList(TBaseRecordList& list, std::unique_ptr<TBaseRecord> record) {
  // Tested before the record goes in, so a list gets one placeholder however many members follow.
  if (list.Empty()) others_.Add(std::make_unique<TSubListRecord>(list));
  list.Add(std::move(record));
}

void TWorkbookGlobals::LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) {
  bof_ = std::move(bof);
  for (;;) {
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header, recordArena_);
    // Stays valid after the move into others_, which then owns the object; window1_ and dateMode_
    // rely on this.
    TBaseRecord* raw = record.get();
    switch (record->RecordId) {
      case RecordId::Eof: eof_ = std::move(record); return;
      // No section may start inside the globals, so a BOF before their EOF makes the file invalid.
      case RecordId::Bof: ThrowFileInvalid();
      case RecordId::Xf: AppendToList(xfs_, std::move(record)); continue;
      case RecordId::Font: AppendToList(fonts_, std::move(record)); continue;
      case RecordId::Format: AppendToList(formats_, std::move(record)); continue;
      case RecordId::ObProj: hasMacros_ = true; break;
      case RecordId::CodeName: codeName_ = ReadCountedString16(*record, 0); break;
      // Name and record are added together, so SheetName(i) and BoundSheet(i) speak of the same
      // sheet.
      case RecordId::BoundSheet:
        sheetNames_.push_back(ReadCountedString8(*record, 6));
        boundSheets_.Add(std::move(record));
        continue;
      case RecordId::Name: names_.Add(std::move(record)); continue;
      case RecordId::Sst: sst_->LoadFromRecord(RecordAs<TSSTRecord>(*record)); continue;
      case RecordId::SupBook: references_.AddBook(TakeRecordAs<TSupBookRecord>(std::move(record))); continue;
      case RecordId::ExternName:
      case RecordId::ExternName2:
        references_.AddExternName(TakeRecordAs<TExternNameRecord>(std::move(record)));
        continue;
      case RecordId::Xct:
      case RecordId::Crn:
        // Values that cells read through references to other workbooks; one
        // with no SUPBOOK before it stays where it was read.
        if (references_.Books.Empty()) break;
        references_.AddCachedValues(std::move(record));
        continue;
      case RecordId::ExternSheet: references_.LoadSheetRefs(RecordAs<TExternSheetRecord>(*record)); continue;
      case RecordId::MsoDrawingGroup: drawingGroup_->Load(stream, header, std::move(record)); continue;
      case RecordId::Window1: window1_ = &RecordAs<TWindow1Record>(*raw); break;
      case RecordId::DateMode: dateMode_ = &RecordAs<T1904Record>(*raw); break;
      // Only the flag is kept; WriteSection makes the record anew.
      case RecordId::Template: template_ = true; continue;
      default:
        if (IsDiscardedRecord(raw->RecordId)) continue;
        break;
    }
    others_.Add(std::move(record));
  }
}

int64_t TWorkbookGlobals::SavedSize() const {
  // The 4 bytes are the header of the TEMPLATE record, whose body is empty.
  return FrameSize() + (template_ ? 4 : 0) + sst_->StoredSize() + references_.StoredSize() + boundSheets_.StoredSize() +
         others_.StoredSize() + names_.StoredSize() + drawingGroup_->StoredSize() + xfs_.StoredSize() +
         fonts_.StoredSize() + formats_.StoredSize();
}

void TWorkbookGlobals::WriteSection(TRecordOutput& stream) {
  RequireLoaded();
  bof_->WriteTo(stream);
  if (template_) {
    TBaseRecord templateRecord(RecordId::Template, {});
    templateRecord.WriteTo(stream);
  }
  // Brings out the XF, FONT and FORMAT lists too, which is why they have no calls of their own
  // here.
  others_.WriteTo(stream);
  boundSheets_.WriteTo(stream);
  references_.WriteTo(stream);
  names_.WriteTo(stream);
  drawingGroup_->WriteTo(stream);
  sst_->WriteTo(stream);
  eof_->WriteTo(stream);
}

}  // namespace nuv2xls
