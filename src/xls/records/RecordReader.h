// Cutting the workbook stream into records with a look-ahead header.
#pragma once
#include "xls/records/BaseRecord.h"

#include <memory>
#include <vector>

namespace nuv2xls {

class TRecordInput;

// The header of the next record, read before that record is consumed.
struct TLookAheadHeader {
  uint16_t Id = 0;
  uint16_t Length = 0;
  // Set when the header is the synthetic EOF that ends a stream.
  bool AtStreamEnd = false;
  // Where the header stands in the stream (counted from the first header
  // read into it), the bytes read through it, and the record read last:
  // for messages that say what is damaged.
  uint64_t Offset = 0;
  uint64_t Read = 0;
  uint16_t LastId = 0;
  uint64_t LastOffset = 0;
  // The record a failure concerns: the one being read or taken, or the one
  // after it that may not follow it.
  uint16_t CurrentId = 0;
  uint64_t CurrentOffset = 0;
};

// The header's record of the next one becomes the record a failure concerns.
inline void BlameNextRecord(TLookAheadHeader& header) {
  header.CurrentId = header.Id;
  header.CurrentOffset = header.Offset;
}

// Reads the next header into header, or a synthetic EOF (0x000A, 0) when
// fewer than 4 bytes remain; the stray bytes are left unread.
void ReadLookAheadHeader(TRecordInput& stream, TLookAheadHeader& header);

// Consumes the record the header announces with its CONTINUE records and the
// TABLE, ARRAY or HLINKTOOLTIP record owned by it, and leaves the following
// record's header in header. The record itself is made in the arena when one
// is given; what it owns comes from the heap.
std::unique_ptr<TBaseRecord> ReadNextRecord(TRecordInput& stream, TLookAheadHeader& header,
                                            TRecordArena* arena = nullptr);

// Copies the one record the header announces, header and body as in the
// stream, to destination, which has room for 8 + header.Length bytes, and
// reads the next header (into the room after the record when the stream
// holds it, so that records read one after another lie as in the stream).
// Nothing is attached or checked but a FILEPASS, which is refused as
// ReadNextRecord refuses it. Returns the bytes of the record.
size_t ReadRawRecord(TRecordInput& stream, TLookAheadHeader& header, uint8_t* destination);

}  // namespace nuv2xls
