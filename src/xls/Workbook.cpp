#include "xls/Workbook.h"

#include <set>

#include "platform/Encoding.h"
#include "xls/DamageContext.h"
#include "xls/Ole2Directory.h"
#include "xls/WorkbookError.h"
#include "xls/records/RecordCast.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordFraming.h"
#include "xls/records/RecordIds.h"

namespace nuv2xls {

void TWorkbook::ReadWorkbook(TRecordInput& stream) {
  sheets_.clear();
  globals_.ResetSection();
  TLookAheadHeader header;
  // The stream is read in one piece: sheets kept as read take their records
  // from memory in runs, not one by one through the container.
  streamBuffer_.reset();
  try {
    ReadWithDamageContext(header, [&] {
      streamBuffer_ = std::make_unique<TBufferedRecordInput>(stream);
      ReadSections(*streamBuffer_, header);
    });
  } catch (...) {
    if (streamBuffer_) streamBuffer_->ForgetSource();
    throw;
  }
  streamBuffer_->ForgetSource();
  globals_.DrawingGroup().SettlePictureStore();
}

void TWorkbook::ReadSections(TRecordInput& stream, TLookAheadHeader& header) {
  ReadLookAheadHeader(stream, header);
  while (!stream.AtEnd(3) && !header.AtStreamEnd && header.Id != 0) {
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header);
    if (record->RecordId == RecordId::Bof) {
      const uint16_t type = RecordAs<TBOFRecord>(*record).SubstreamType();
      if (type == TBOFRecord::GlobalsSubstream) {
        globals_.LoadSection(stream, header, std::move(record));
      } else {
        std::unique_ptr<TSheet> sheet;
        if (type == TBOFRecord::WorksheetSubstream) {
          auto worksheet = std::make_unique<TWorkSheet>(globals_, &recordArena_);
          worksheet->SetSizeHint(SheetSizeHint(sheets_.size(), header.LastOffset));
          worksheet->SetLastingInput(streamBuffer_.get());
          // The only worksheet is the one every link and the report time go
          // to: it is taken apart at load, so that its failures are the
          // load's; its row blocks stay as read until set cells touch them.
          worksheet->SetKeepUntilUsed(WorksheetCount() > 1);
          sheet = std::move(worksheet);
        } else if (type == TBOFRecord::ChartSubstream)
          sheet = std::make_unique<TWbxChart>(globals_);
        else
          sheet = std::make_unique<TWbxUnsupportedSheet>(globals_);
        TSheet* raw = sheet.get();
        sheets_.push_back(std::move(sheet));
        raw->LoadSection(stream, header, std::move(record));
      }
    } else if (record->RecordId != RecordId::Eof) {
      ThrowFileInvalid();
    }
    if (globals_.BoundSheetCount() > 0 && sheets_.size() >= globals_.BoundSheetCount()) break;
  }
}

// The bytes from a sheet's BOF to the next sheet's, as the BOUNDSHEET records
// give them: a hint for the memory a kept sheet takes, 0 when there is none.
size_t TWorkbook::SheetSizeHint(size_t index, uint64_t bofOffset) const {
  if (index + 1 >= globals_.BoundSheetCount()) return 0;
  const uint64_t next = globals_.BoundSheet(index + 1)->SheetStreamPosition();
  constexpr uint64_t kMost = 64 << 20;
  return next > bofOffset && next - bofOffset <= kMost ? static_cast<size_t>(next - bofOffset) : 0;
}

// The worksheets the BOUNDSHEET records list (sheet type 0 in their options' high byte).
size_t TWorkbook::WorksheetCount() const {
  size_t count = 0;
  for (size_t i = 0; i < globals_.BoundSheetCount(); ++i) count += (globals_.BoundSheet(i)->Options() >> 8) == 0;
  return count;
}

int TWorkbook::ActiveSheet() const {
  const TWindow1Record* window = globals_.Window1();
  return window && window->BodyLength() >= 12 ? window->GetWord(10) : 0;
}

// Macro workbooks need a code name on every sheet: a free one is made from
// the sheet name and a number.
void TWorkbook::AssignCodeNames() {
  if (!globals_.HasMacros()) return;
  std::set<std::u16string> used;
  if (!globals_.CodeName().empty()) used.insert(UpperCaseName(globals_.CodeName()));
  for (const auto& sheet : sheets_)
    if (sheet->CodeName()) used.insert(UpperCaseName(ReadCountedString16(*sheet->CodeName(), 0)));
  for (size_t i = 0; i < sheets_.size(); ++i) {
    TSheet& sheet = *sheets_[i];
    if (sheet.CodeName()) continue;
    const std::u16string name = i < globals_.BoundSheetCount() ? globals_.SheetName(i) : u"Sheet";
    size_t digitsAt = name.size();
    while (digitsAt > 0 && name[digitsAt - 1] >= u'0' && name[digitsAt - 1] <= u'9') --digitsAt;
    const std::u16string base = name.substr(0, digitsAt);
    const std::u16string digits = name.substr(digitsAt);
    uint64_t number = 0;
    for (char16_t d : digits) number = number * 10 + static_cast<uint64_t>(d - u'0');
    std::u16string candidate = base + digits;
    while (used.count(UpperCaseName(candidate))) {
      ++number;
      candidate = base + Utf8ToUtf16(std::to_string(number));
    }
    used.insert(UpperCaseName(candidate));
    sheet.SetCodeName(std::make_unique<TCodeNameRecord>(RecordId::CodeName, CountedString16Body(candidate)));
  }
}

int64_t TWorkbook::SetSheetOffsets() {
  if (globals_.BoundSheetCount() != sheets_.size()) ThrowFileInvalid();
  int64_t offset = globals_.SavedSize();
  for (size_t i = 0; i < sheets_.size(); ++i) {
    globals_.BoundSheet(i)->SetSheetStreamPosition(static_cast<uint32_t>(offset));
    offset += sheets_[i]->SavedSize();
  }
  return offset;
}

// Scanned from the last sheet to the first, so the candidate ends as the
// lowest-numbered visible sheet.
void TWorkbook::CheckVisibleSheets() {
  int firstVisible = -1;
  for (size_t k = sheets_.size(); k-- > 0;) {
    if (globals_.BoundSheet(k)->IsVisible()) {
      firstVisible = static_cast<int>(k);
    } else if (sheets_[k]->Selected()) {
      throw EXlsWorkbookError(WorkbookMessages::SelectVisibleSheet);
    }
  }
  if (firstVisible < 0) throw EXlsWorkbookError(WorkbookMessages::NoVisibleSheet);
  if (TWindow1Record* window = globals_.Window1(); window && window->BodyLength() >= 14)
    window->SetWord(12, static_cast<uint16_t>(firstVisible));
}

void TWorkbook::WriteWorkbook(TRecordOutput& stream) {
  AssignCodeNames();
  for (const auto& sheet : sheets_) sheet->BeforeWrite();
  globals_.SharedStrings().Purge();
  const int64_t end = SetSheetOffsets();
  CheckVisibleSheets();
  // Every section has to end where its BOUNDSHEET says the next one starts.
  TFramedRecordOutput framed(stream);
  globals_.WriteSection(framed);
  for (size_t i = 0; i < sheets_.size(); ++i) {
    framed.CheckSectionEnd(globals_.BoundSheet(i)->SheetStreamPosition());
    sheets_[i]->WriteSection(framed);
  }
  framed.CheckSectionEnd(static_cast<uint64_t>(end));
}

}  // namespace nuv2xls
