/*
 * Implements the memory forms of the record streams. The buffered input drains its source on
 * construction and then serves reads from its copy, going back to the source only to let it report
 * a read past the end.
 */
#include "xls/records/RecordStream.h"

#include "xls/records/RecordError.h"

#include <cstdio>
#include <cstring>

namespace nuv2xls {

void TRecordOutput::WriteWord(uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
  WriteBytes(bytes, 2);
}

void TMemoryRecordInput::ReadStreamBytes(void* destination, size_t count) {
  // Pos never passes the size, so the subtraction cannot wrap. With 10 bytes, Pos at 8 and 5
  // wanted, the message says 3 and nothing is copied.
  if (count > Bytes.size() - Pos) {
    char text[96];
    std::snprintf(text, sizeof text, "End of stream reached with %llu bytes left to read",
                  static_cast<unsigned long long>(Pos + count - Bytes.size()));
    throw EXlsRecordError(text);
  }
  if (count > 0) std::memcpy(destination, Bytes.data() + Pos, count);
  Pos += count;
}

bool TMemoryRecordInput::AtEnd(int margin) { return Pos + static_cast<size_t>(margin) >= Bytes.size(); }

namespace {

TBufferedBytes ReadRest(TRecordInput& source) {
  TBufferedBytes rest;
  rest.Size = static_cast<size_t>(source.BytesLeft());
  rest.Buffered = MakeBulkArray<uint8_t>(rest.Size);
  if (rest.Size > 0) source.ReadStreamBytes(rest.Buffered.get(), rest.Size);
  return rest;
}

}  // namespace

TBufferedRecordInput::TBufferedRecordInput(TRecordInput& source)
    : TBufferedBytes(ReadRest(source)),
      TMemoryRecordInput(std::span<const uint8_t>(Buffered.get(), Size)),
      Source(&source) {}

void TBufferedRecordInput::ReadStreamBytes(void* destination, size_t count) {
  const size_t left = static_cast<size_t>(BytesLeft());
  if (count > left && Source) {
    // The source stands at its end: asked for what is missing, it fails
    // with the message it would have given for the whole read.
    Source->ReadStreamBytes(destination, count - left);
  }
  // Serves reads that fit, and fails by itself once ForgetSource has cleared the source.
  TMemoryRecordInput::ReadStreamBytes(destination, count);
}

void TMemoryRecordOutput::WriteBytes(const void* source, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  Bytes.insert(Bytes.end(), bytes, bytes + count);
}

}  // namespace nuv2xls
