/*
 * Collects the linked books and the sheet reference table while a workbook is read, resolves
 * references against them and writes both back. Books must arrive in stream order, because names
 * and cached values go to the last one added and sheet references name a book by its position. The
 * stored sizes have to match what is written byte for byte, so the size formula and the writer
 * change together.
 */
#include "xls/records/References.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"

#include <cstdio>
#include <vector>

namespace nuv2xls {

namespace {

constexpr size_t EntryBytes = 6;
constexpr size_t ChunkBytes = TReferences::EntriesPerChunk * EntryBytes;  // 8,220
constexpr uint16_t NoSheet = 0xFFFE;

[[noreturn]] void ThrowSheetRefOutOfRange(int index, int count) {
  char text[160];
  std::snprintf(text, sizeof text, "The index \"%d\" of the property \"%s\" is not in the range %d-%d", index,
                "Sheet Reference", 0, count - 1);
  throw EXlsRecordError(text);
}

void PutWord(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

void WriteRecord(TRecordOutput& stream, uint16_t id, const std::vector<uint8_t>& body) {
  stream.WriteWord(id);
  stream.WriteWord(static_cast<uint16_t>(body.size()));
  if (!body.empty()) stream.WriteBytes(body.data(), body.size());
}

}  // namespace

void TReferences::AddBook(std::unique_ptr<TSupBookRecord> book) {
  // Asked before the move, which leaves book null.
  const bool own = book->IsOwnBook();
  Books.Add(std::move(book));
  if (own) OwnBookIndex = static_cast<int>(Books.Count()) - 1;
}

void TReferences::AddExternName(std::unique_ptr<TExternNameRecord> name) { AppendToLastBook(std::move(name)); }

void TReferences::AddCachedValues(std::unique_ptr<TBaseRecord> record) { AppendToLastBook(std::move(record)); }

void TReferences::AppendToLastBook(std::unique_ptr<TBaseRecord> record) {
  if (Books.Empty()) ThrowFileInvalid();
  // The book's size grows while it is listed: the list hears of it here.
  const int64_t size = record->StoredSize();
  // The size was taken above because record is null after this move.
  Books.BookAt(Books.Count() - 1)->ExternNames.Add(std::move(record));
  Books.AdjustStoredSize(size);
}

void TReferences::LoadSheetRefs(const TExternSheetRecord& record) {
  TRecordCursor cursor{&record, 0};
  uint8_t countField[2];
  ReadChainBytes(cursor, 2, countField);
  const size_t count = size_t(countField[0]) | (size_t(countField[1]) << 8);
  // Read the whole table before taking any of it: a table cut short adds nothing.
  std::vector<uint8_t> entries(count * EntryBytes);
  ReadChainBytes(cursor, entries.size(), entries.data());
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + i * EntryBytes;
    AddSheetRef({static_cast<uint16_t>(e[0] | (e[1] << 8)), static_cast<uint16_t>(e[2] | (e[3] << 8)),
                 static_cast<uint16_t>(e[4] | (e[5] << 8))});
  }
}

// Duplicates are kept: formulas refer to entries by position, so merging or reordering them would
// redirect references.
void TReferences::AddSheetRef(const TExternRef& ref) { SheetRefs.Add(std::make_unique<TExternRef>(ref)); }

int TReferences::SheetOfRef(int index) const {
  const int count = static_cast<int>(SheetRefs.Count());
  if (index < 0 || index >= count) ThrowSheetRefOutOfRange(index, count);
  const TExternRef& ref = *SheetRefs[static_cast<size_t>(index)];
  // 0xFFFE and 0xFFFF stand for no sheet (a workbook-level or a deleted sheet's reference).
  if (static_cast<int>(ref.BookIndex) == OwnBookIndex && ref.SheetFrom == ref.SheetTo && ref.SheetFrom < NoSheet)
    return ref.SheetFrom;
  return -1;
}

void TReferences::WriteTo(TRecordOutput& stream) {
  Books.WriteTo(stream);
  WriteExternSheet(stream);
}

void TReferences::WriteExternSheet(TRecordOutput& stream) const {
  const size_t count = SheetRefs.Count();
  std::vector<uint8_t> body;
  // The total count stands only in the first record; the CONTINUE records hold bare entries. The
  // largest body is thus 2 + 8,220 = 8,222 bytes, within BIFF8's limit of 8,224.
  PutWord(body, static_cast<uint16_t>(count));
  if (count == 0) {
    WriteRecord(stream, RecordId::ExternSheet, body);
    return;
  }
  uint16_t id = RecordId::ExternSheet;
  for (size_t first = 0; first < count; first += EntriesPerChunk) {
    const size_t last = first + EntriesPerChunk < count ? first + EntriesPerChunk : count;
    for (size_t i = first; i < last; ++i) {
      PutWord(body, SheetRefs[i]->BookIndex);
      PutWord(body, SheetRefs[i]->SheetFrom);
      PutWord(body, SheetRefs[i]->SheetTo);
    }
    WriteRecord(stream, id, body);
    body.clear();
    id = RecordId::Continue;
  }
}

int64_t TReferences::ExternSheetSize() const {
  const int64_t count = static_cast<int64_t>(SheetRefs.Count());
  // An empty table is still written: a 4-byte header and a zero count.
  if (count == 0) return 6;
  // Entries, plus 6 for the first header and the count, plus 4 for each CONTINUE header. 1,370
  // entries give 8,220 + 6 + 0 = 8,226; one more gives 8,226 + 6 + 4 = 8,236. The -1 keeps an
  // exactly full chunk from counting a further record.
  return count * 6 + 6 + 4 * ((count * 6 - 1) / static_cast<int64_t>(ChunkBytes));
}

int64_t TReferences::StoredSize() const { return Books.StoredSize() + ExternSheetSize(); }

void TReferences::Clear() {
  Books.Clear();
  SheetRefs.Clear();
  // Must be reset with the list, or a book added later at the old position would pass for the own
  // one.
  OwnBookIndex = -1;
}

}  // namespace nuv2xls
