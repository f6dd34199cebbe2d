/*
 * Reads, measures and writes the nested records of a drawing. Load may be called many times for
 * one record: each call uses up what the read position still has, and LoadedLength tells where to
 * go on. A container creates each child from its header, passes the position down to it and
 * returns early when a client atom needs its record from the workbook stream. Measure and WriteTo
 * walk the tree in the same order, which keeps the planned record boundaries in step with the
 * bytes written.
 */
#include "xls/records/EscherRecord.h"

#include "xls/records/DrawingBreakList.h"
#include "xls/records/EscherRecords.h"
#include "xls/records/MsObj.h"
#include "xls/records/RecordError.h"

#include <algorithm>

namespace nuv2xls {

void ThrowEscherLoad() { throw EXlsRecordError(DrawingMessages::EscherLoad); }

void ThrowDrawingLogicError() { throw EXlsRecordError(DrawingMessages::LogicError); }

// Keeps a pointer to the record without owning it, so the record must outlive the position.
TEscherReadPosition::TEscherReadPosition(const TBaseRecord& record) : Cursor{&record, 0}, Left(record.PayloadSize()) {}

void TEscherReadPosition::Read(size_t count, void* destination) {
  // Checked before any byte is copied, so a failed read leaves the cursor and the count unchanged.
  if (static_cast<int64_t>(count) > Left) ThrowErrorReadingRecord();
  ReadChainBytes(Cursor, count, destination);
  Left -= static_cast<int64_t>(count);
}

// Fields are little-endian: length bytes 10 01 00 00 in hex give 0x110, or 272. The header must
// lie whole within the bytes left; one cut short by the end of the position fails in Read.
TEscherHeader TEscherReadPosition::ReadHeader() {
  uint8_t bytes[TEscherHeader::Size];
  Read(sizeof bytes, bytes);
  TEscherHeader header;
  header.HeaderWord = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  header.RecordType = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  header.DataLength =
      uint32_t(bytes[4]) | (uint32_t(bytes[5]) << 8) | (uint32_t(bytes[6]) << 16) | (uint32_t(bytes[7]) << 24);
  return header;
}

TEscherRecord::TEscherRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                             TEscherCaches* groupCaches)
    : HeaderWord(header.HeaderWord),
      RecordType(header.RecordType),
      DataLength(header.DataLength),
      Parent(parent),
      Caches(caches),
      GroupCaches(groupCaches),
      Depth(parent ? parent->Depth + 1 : 0) {}

TEscherRecord::~TEscherRecord() = default;

// The default for records that take no client; TEscherClientDataRecord overrides it.
void TEscherRecord::AttachClient(std::unique_ptr<TBaseClientData>) { ThrowEscherLoad(); }

void TEscherRecord::WriteHeader(TDrawingWriter& writer) const {
  // DataLength goes out as it was read, so a record loaded in part would announce more bytes than
  // follow.
  if (!IsLoaded()) throw EXlsRecordError(DrawingMessages::NotFullyLoaded);
  const uint8_t bytes[TEscherHeader::Size] = {
      uint8_t(HeaderWord), uint8_t(HeaderWord >> 8), uint8_t(RecordType),       uint8_t(RecordType >> 8),
      uint8_t(DataLength), uint8_t(DataLength >> 8), uint8_t(DataLength >> 16), uint8_t(DataLength >> 24)};
  writer.WriteDrawingBytes(bytes, sizeof bytes);
}

void TEscherRecord::WriteTo(TDrawingWriter& writer) const {
  WriteHeader(writer);
  WriteData(writer);
}

// With null breaks only the sizes are summed, as StoredSize needs; with a list the boundaries are
// noted as well.
void TEscherRecord::Measure(TDrawingMeasure& measure, TBreakList* breaks) const {
  measure.BeginRecord(breaks);
  measure.AddBytes(TEscherHeader::Size, breaks);
  MeasureData(measure, breaks);
}

// Takes the smaller of what is at hand and what is missing. An atom of 100 bytes with 60 left in
// the position takes 60 now and 40 on the next call. A call that could take nothing fails, so a
// caller's loop cannot stand still.
void TEscherDataRecord::Load(TEscherReadPosition& position) {
  const int64_t missing = static_cast<int64_t>(DataLength) - LoadedLength;
  if (position.Remaining() <= 0 || missing <= 0) ThrowEscherLoad();
  const int64_t take = std::min(position.Remaining(), missing);
  const size_t at = DataBytes.size();
  // Grows by the bytes about to be read, not by the length the header claims.
  DataBytes.resize(at + static_cast<size_t>(take));
  position.Read(static_cast<size_t>(take), DataBytes.data() + at);
  LoadedLength += take;
}

uint16_t TEscherDataRecord::DataWord(size_t offset) const {
  // Fields past the end read as 0, so short atoms need no check by the caller.
  if (offset + 2 > DataBytes.size()) return 0;
  return static_cast<uint16_t>(DataBytes[offset] | (DataBytes[offset + 1] << 8));
}

uint32_t TEscherDataRecord::DataDWord(size_t offset) const {
  if (offset + 4 > DataBytes.size()) return 0;
  return uint32_t(DataWord(offset)) | (uint32_t(DataWord(offset + 2)) << 16);
}

void TEscherDataRecord::MeasureData(TDrawingMeasure& measure, TBreakList* breaks) const {
  // Equals the size of DataBytes once the atom is loaded, and WriteHeader refuses to write it
  // earlier.
  measure.AddBytes(DataLength, breaks);
}

void TEscherDataRecord::WriteData(TDrawingWriter& writer) const {
  writer.WriteDrawingBytes(DataBytes.data(), DataBytes.size());
}

TEscherContainerRecord::TEscherContainerRecord(const TEscherHeader& header, TEscherContainerRecord* parent,
                                               TEscherCaches* caches, TEscherCaches* groupCaches)
    : TEscherRecord(header, parent, caches, groupCaches) {
  // Loading, measuring and writing recurse through the levels, so the depth must be bounded.
  if (Depth > MaxDepth) ThrowEscherLoad();
}

TEscherContainerRecord::~TEscherContainerRecord() = default;

// Runs once for each child, at the moment it becomes complete; a second call would count its bytes
// twice and end the container too early.
void TEscherContainerRecord::ChildLoaded(TEscherRecord& child) {
  LoadedLength += child.StoredSize();
  child.AfterLoad();
}

void TEscherContainerRecord::Load(TEscherReadPosition& position) {
  while (!IsLoaded() && position.Remaining() > 0) {
    // A new child begins only when the last one is complete; an unfinished one is continued in the
    // other branch.
    if (Children.empty() || Children.back()->IsLoaded()) {
      // With a DataLength of 100 and 60 loaded, 40 bytes are left: a child with 32 data bytes and
      // its 8-byte header just fits, one with 33 fails. The sum is in 64 bits because a length
      // near the 32-bit limit would wrap.
      const TEscherHeader header = position.ReadHeader();
      // A child must fit in what is left of its container.
      if (int64_t(TEscherHeader::Size) + int64_t(header.DataLength) > int64_t(DataLength) - LoadedLength)
        ThrowEscherLoad();
      Children.push_back(CreateEscherRecord(header, this, Caches, GroupCaches));
      TEscherRecord& child = *Children.back();
      // A child without data can be complete from its header alone and must be counted here, since
      // its Load would fail with nothing missing.
      if (child.IsLoaded()) ChildLoaded(child);
    } else {
      TEscherRecord& child = *Children.back();
      child.Load(position);
      if (child.IsLoaded()) ChildLoaded(child);
    }
    // The shape's client record comes next in the workbook stream.
    if (WaitingForClient()) return;
  }
}

// Children load in order, so only the last one at each level can be waiting.
TEscherClientDataRecord* TEscherContainerRecord::WaitingForClient() {
  return Children.empty() ? nullptr : Children.back()->WaitingForClient();
}

// Looks at direct children only and returns the first of that type.
TEscherRecord* TEscherContainerRecord::FindChild(uint16_t recordType) const {
  for (const auto& child : Children)
    if (child->RecordType == recordType) return child.get();
  return nullptr;
}

void TEscherContainerRecord::MeasureData(TDrawingMeasure& measure, TBreakList* breaks) const {
  for (const auto& child : Children) child->Measure(measure, breaks);
}

void TEscherContainerRecord::WriteData(TDrawingWriter& writer) const {
  for (const auto& child : Children) child->WriteTo(writer);
}

TEscherClientDataRecord::TEscherClientDataRecord(const TEscherHeader& header, TEscherContainerRecord* parent,
                                                 TEscherCaches* caches, TEscherCaches* groupCaches)
    : TEscherDataRecord(header, parent, caches, groupCaches) {
  // Registered on creation, before data and client are there, so readers of Objects must allow for
  // a null client.
  if (Caches) Caches->Objects.push_back(this);
}

TEscherClientDataRecord::~TEscherClientDataRecord() = default;

// Null both while the atom's bytes are incomplete and once its client is attached.
TEscherClientDataRecord* TEscherClientDataRecord::WaitingForClient() { return IsLoaded() && !Client ? this : nullptr; }

void TEscherClientDataRecord::AttachClient(std::unique_ptr<TBaseClientData> client) {
  if (Client) ThrowEscherLoad();
  Client = std::move(client);
}

void TEscherClientDataRecord::Measure(TDrawingMeasure& measure, TBreakList* breaks) const {
  TEscherDataRecord::Measure(measure, breaks);
  // The client is written as BIFF records of its own, so its size goes into the total and not into
  // the current drawing record.
  if (Client) measure.Total += Client->StoredSize();
  // Drawing bytes after the client have to open a new record under the drawing's identifier.
  measure.Pending = measure.DrawingRecordId;
}

void TEscherClientDataRecord::WriteTo(TDrawingWriter& writer) const {
  TEscherDataRecord::WriteTo(writer);
  // Goes straight to the output behind the atom's bytes, the same place where Measure counted it.
  if (Client) Client->WriteTo(writer.Output());
}

}  // namespace nuv2xls
