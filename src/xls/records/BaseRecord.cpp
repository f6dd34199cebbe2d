/*
 * Holds a record as an id and a body of at most 65535 bytes, followed by a chain of continuation
 * records, each owned by the one before. Cloning, writing, sizing and ReadChainBytes all walk that
 * chain from the head. Row and column records build on this by reading their position from the
 * first two words of the body, and a sublist record stands in one list for the whole contents of
 * another.
 */
#include "xls/records/BaseRecord.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordList.h"
#include "xls/records/RecordStream.h"

#include <cstring>

namespace nuv2xls {

// The header stores the length in 16 bits, so a longer body could not be written.
TBaseRecord::TBaseRecord(uint16_t recordId, TRecordBody&& body) : RecordId(recordId), Body(std::move(body)) {
  if (Body.size() > 0xFFFF) ThrowInvalidRecord(recordId);
}

// Each step moves the next link out before the current one is freed, so a freed link has no chain
// left and its own destructor stops at once.
TBaseRecord::~TBaseRecord() {
  // Free a long chain iteratively so that no chain length can exhaust the stack.
  auto next = std::move(ContinuationRecord);
  while (next) next = next->DetachContinuation();
}

std::unique_ptr<TBaseRecord> TBaseRecord::Clone() const {
  auto copy = ConstructSame(RecordId, Body);
  CloneChainInto(*copy);
  return copy;
}

std::unique_ptr<TBaseRecord> TBaseRecord::ConstructSame(uint16_t recordId, TRecordBody body) const {
  return std::make_unique<TBaseRecord>(recordId, std::move(body));
}

// Keeps the tail at hand, so each piece is attached without walking the chain again. The copy must
// come without a continuation, or attaching throws.
void TBaseRecord::CloneChainInto(TBaseRecord& copy) const {
  TBaseRecord* last = &copy;
  for (const TBaseRecord* c = Continuation(); c; c = c->Continuation()) {
    auto piece = std::make_unique<TContinueRecord>(c->RecordId, TRecordBody(c->Body));
    TBaseRecord* raw = piece.get();
    last->AttachContinuation(std::move(piece));
    last = raw;
  }
}

void TBaseRecord::WriteOwnRecord(TRecordOutput& stream) const {
  // Most records are small: header and body go out in one piece.
  constexpr size_t kJoined = 60;
  // Id and length go low byte first: id 0x1234 with 14 bytes gives 34 12 0E 00.
  uint8_t record[4 + kJoined] = {uint8_t(RecordId), uint8_t(RecordId >> 8), uint8_t(Body.size()),
                                 uint8_t(Body.size() >> 8)};
  if (Body.size() <= kJoined) {
    // An empty body may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!Body.empty()) std::memcpy(record + 4, Body.data(), Body.size());
    stream.WriteBytes(record, 4 + Body.size());
    return;
  }
  stream.WriteBytes(record, 4);
  stream.WriteBytes(Body.data(), Body.size());
}

void TBaseRecord::WriteTo(TRecordOutput& stream) {
  WriteOwnRecord(stream);
  WriteContinuations(stream);
}

void TBaseRecord::WriteContinuations(TRecordOutput& stream) const {
  for (const TBaseRecord* c = Continuation(); c; c = c->Continuation()) c->WriteOwnRecord(stream);
}

// Counts a 4-byte header for each link: bodies of 10 and 6 bytes give 24 here, but 16 in
// PayloadSize.
int64_t TBaseRecord::StoredSize() const {
  int64_t size = 4 + static_cast<int64_t>(Body.size());
  for (const TBaseRecord* c = Continuation(); c; c = c->Continuation())
    size += 4 + static_cast<int64_t>(c->Body.size());
  return size;
}

int64_t TBaseRecord::PayloadSize() const {
  int64_t size = static_cast<int64_t>(Body.size());
  for (const TBaseRecord* c = Continuation(); c; c = c->Continuation()) size += static_cast<int64_t>(c->Body.size());
  return size;
}

// A record takes one direct continuation; longer chains grow by attaching to the last link.
void TBaseRecord::AttachContinuation(std::unique_ptr<TContinueRecord> continuation) {
  if (ContinuationRecord) throw EXlsRecordError(RecordMessages::SecondContinue);
  ContinuationRecord = std::move(continuation);
}

std::unique_ptr<TContinueRecord> TBaseRecord::DetachContinuation() { return std::move(ContinuationRecord); }

// The size is tested before the move, so a refused body leaves the old one in place.
void TBaseRecord::SetBody(TRecordBody body) {
  if (body.size() > 0xFFFF) ThrowInvalidRecord(RecordId);
  Body = std::move(body);
}

void TBaseRecord::IncWord(size_t offset, int delta, int maximum) {
  // Computed wider than the field, so that leaving the range is seen before narrowing: 65530 plus
  // 10 is 65540, which throws and leaves the word unchanged.
  const long long value = static_cast<long long>(GetWord(offset)) + delta;
  if (value < 0 || value > maximum) ThrowTooManyEntries(value, maximum);
  SetWord(offset, static_cast<uint16_t>(value));
}

void TBaseRecord::IncByte(size_t offset, int delta, int maximum) {
  const long long value = static_cast<long long>(GetByte(offset)) + delta;
  if (value < 0 || value > maximum) ThrowTooManyEntries(value, maximum);
  SetByte(offset, static_cast<uint8_t>(value));
}

// Refers to the list without owning it, so the list must outlive this record and its clones, which
// share it. The id 0 and empty body are not written, as WriteTo writes the list instead.
TSubListRecord::TSubListRecord(TBaseRecordList& list) : TBaseRecord(0, {}), SubList(list) {}

std::unique_ptr<TBaseRecord> TSubListRecord::Clone() const { return std::make_unique<TSubListRecord>(SubList); }

std::unique_ptr<TBaseRecord> TSubListRecord::ConstructSame(uint16_t recordId, TRecordBody body) const {
  return std::make_unique<TBaseRecord>(recordId, std::move(body));
}

void TSubListRecord::WriteTo(TRecordOutput& stream) { SubList.WriteTo(stream); }

TBaseRowColRecord::TBaseRowColRecord(uint16_t recordId, TRecordBody&& body) : TBaseRecord(recordId, std::move(body)) {
  CheckRowCol();
}

// Row is the word at 0 and column the word at 2. Checked again before each shift, since SetBody
// tests only the upper size.
void TBaseRowColRecord::CheckRowCol() const {
  if (Body.size() < 4) ThrowInvalidRecord(RecordId);
}

// Inserting 3 rows at row 5 moves a record from row 5 to 8 and leaves row 4 alone.
void TBaseRowColRecord::ShiftForInsertion(int firstRow, int rowCount, int firstColumn, int columnCount,
                                          bool sameSheet) {
  CheckRowCol();
  if (!sameSheet) return;
  if (Row() >= firstRow) IncWord(0, rowCount, 65535);
  if (Column() >= firstColumn) IncWord(2, columnCount, 255);
}

void TBaseRowColRecord::MoveBy(int rowOffset, int columnOffset) {
  CheckRowCol();
  IncWord(0, rowOffset, 65535);
  IncWord(2, columnOffset, 255);
}

// With 2 bytes left in a record, a read of 5 takes those 2, then 3 from its continuation, and
// leaves the cursor at offset 3 there. A null destination skips the bytes.
void ReadChainBytes(TRecordCursor& cursor, size_t count, void* destination) {
  auto* out = static_cast<uint8_t*>(destination);
  while (true) {
    if (!cursor.Record || cursor.Offset > cursor.Record->BodyLength()) ThrowErrorReadingRecord();
    // Moves on only when more bytes are wanted, so a read ending exactly at a body's end leaves
    // the cursor in that record.
    if (cursor.Offset == cursor.Record->BodyLength() && count > 0) {
      cursor.Record = cursor.Record->Continuation();
      cursor.Offset = 0;
      if (!cursor.Record) ThrowErrorReadingRecord();
      continue;
    }
    const size_t held = cursor.Record->BodyLength() - cursor.Offset;
    const size_t take = held < count ? held : count;
    if (out && take > 0) {
      std::memcpy(out, cursor.Record->Data().data() + cursor.Offset, take);
      out += take;
    }
    cursor.Offset += take;
    count -= take;
    if (count == 0) return;
  }
}

}  // namespace nuv2xls

static_assert(sizeof(void*) != 8 || sizeof(nuv2xls::TBaseRecord) == 40, "a cell record is meant to take 40 bytes");
