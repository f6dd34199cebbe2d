/*
 * Turns a byte stream into records while staying one header ahead, so that ReadNextRecord can tell
 * whether what follows belongs to the record just read. ReadLookAheadHeader has to run once before
 * the first record; after that each read leaves the next header ready. ReadRawRecord advances the
 * same header but copies bytes instead of making objects. The Current and Last fields are updated
 * along the way so that a failure can be traced to a record.
 */
#include "xls/records/RecordReader.h"

#include "xls/records/FormulaRecords.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"
#include "xls/records/SheetRecords.h"

namespace nuv2xls {

namespace {

TRecordBody ReadBody(TRecordInput& stream, TLookAheadHeader& header, TRecordArena* arena = nullptr) {
  TRecordBody body = TRecordBody::ForReading(header.Length, arena);
  if (header.Length > 0) stream.ReadStreamBytes(body.data(), header.Length);
  header.Read += header.Length;
  return body;
}

bool MayPrecedeString(const TBaseRecord& record) {
  return dynamic_cast<const TFormulaRecord*>(&record) || dynamic_cast<const TShrFmlaRecord*>(&record) ||
         dynamic_cast<const TArrayRecord*>(&record) || dynamic_cast<const TTableRecord*>(&record);
}

}  // namespace

void ReadLookAheadHeader(TRecordInput& stream, TLookAheadHeader& header) {
  // AtEnd(3) holds when fewer than 4 bytes remain: in a stream of 10 bytes, position 7 ends it and
  // position 6 still yields a header.
  if (stream.AtEnd(3)) {
    header.Id = RecordId::Eof;
    header.Length = 0;
    header.AtStreamEnd = true;
    header.Offset = header.Read;
    return;
  }
  header.Offset = header.Read;
  uint8_t bytes[4];
  stream.ReadStreamBytes(bytes, 4);
  header.Read += 4;
  header.Id = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  header.Length = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  header.AtStreamEnd = false;
}

std::unique_ptr<TBaseRecord> ReadNextRecord(TRecordInput& stream, TLookAheadHeader& header, TRecordArena* arena) {
  const uint16_t id = header.Id;
  const uint64_t offset = header.Offset;
  BlameNextRecord(header);
  if (id == RecordId::FilePass) throw EXlsRecordError(RecordMessages::PasswordProtected);
  std::unique_ptr<TBaseRecord> record = CreateRecord(id, ReadBody(stream, header, arena), arena);
  ReadLookAheadHeader(stream, header);

  switch (header.Id) {
    case RecordId::Continue: {
      TBaseRecord* last = record.get();
      while (header.Id == RecordId::Continue) {
        auto piece = std::make_unique<TContinueRecord>(header.Id, ReadBody(stream, header, arena));
        TBaseRecord* raw = piece.get();
        // Each CONTINUE hangs on the one before it, not on the first record, since a record takes
        // only one; raw keeps the address past the move.
        last->AttachContinuation(std::move(piece));
        last = raw;
        ReadLookAheadHeader(stream, header);
      }
      break;
    }
    case RecordId::Table:
    case RecordId::Array: {
      auto* formula = dynamic_cast<TFormulaRecord*>(record.get());
      BlameNextRecord(header);
      if (!formula) ThrowFileInvalid();
      // Noted before the nested read, which replaces header.Id. That call also takes the owned
      // record's own CONTINUE records.
      const bool isTable = header.Id == RecordId::Table;
      auto owned = ReadNextRecord(stream, header);
      if (isTable)
        formula->AttachTable(std::move(owned));
      else
        formula->AttachArray(std::move(owned));
      break;
    }
    case RecordId::HLinkToolTip: {
      auto* link = dynamic_cast<THLinkRecord*>(record.get());
      BlameNextRecord(header);
      if (!link) ThrowFileInvalid();
      link->AttachScreenTip(ReadNextRecord(stream, header));
      break;
    }
    case RecordId::String:
      // An accepted STRING is not attached; its header stays in place for the caller's next read.
      if (MayPrecedeString(*record)) break;
      BlameNextRecord(header);
      ThrowFileInvalid();
    default: break;
  }
  // A nested read leaves its own record in these fields, so they are set back to the outer one.
  header.CurrentId = id;
  header.CurrentOffset = offset;
  header.LastId = id;
  header.LastOffset = offset;
  return record;
}

size_t ReadRawRecord(TRecordInput& stream, TLookAheadHeader& header, uint8_t* destination) {
  BlameNextRecord(header);
  if (header.Id == RecordId::FilePass) throw EXlsRecordError(RecordMessages::PasswordProtected);
  const size_t length = header.Length;
  destination[0] = static_cast<uint8_t>(header.Id);
  destination[1] = static_cast<uint8_t>(header.Id >> 8);
  destination[2] = static_cast<uint8_t>(length);
  destination[3] = static_cast<uint8_t>(length >> 8);
  header.LastId = header.Id;
  header.LastOffset = header.Offset;
  // Tests for length + 4 bytes: with a length of 10, 14 bytes left allow the single read and 13 do
  // not.
  if (!stream.AtEnd(static_cast<int>(length) + 3)) {
    // The body and the next header in one read.
    stream.ReadStreamBytes(destination + 4, length + 4);
    const uint8_t* next = destination + 4 + length;
    // Read still stands at the start of this body here, so Offset has to be set before Read moves
    // on.
    header.Offset = header.Read + length;
    header.Read += length + 4;
    header.Id = static_cast<uint16_t>(next[0] | (next[1] << 8));
    header.Length = static_cast<uint16_t>(next[2] | (next[3] << 8));
    header.AtStreamEnd = false;
  } else {
    if (length > 0) stream.ReadStreamBytes(destination + 4, length);
    header.Read += length;
    ReadLookAheadHeader(stream, header);
  }
  return 4 + length;
}

}  // namespace nuv2xls
