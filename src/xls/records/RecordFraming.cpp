/*
 * Follows record boundaries in bytes on their way to another output, without holding back or
 * changing any. WriteBytes keeps its place between calls, so a header or body may be split over
 * several writes. A wrong length field goes unnoticed there, since body bytes are then taken for
 * headers or the reverse; CheckSectionEnd tests the outcome once a section should be complete.
 * CheckWrittenRecord instead tests one record by stream position alone.
 */
#include "xls/records/RecordFraming.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

namespace nuv2xls {

namespace {

std::string RecordText(uint16_t id) {
  char text[48];
  const char* name = Biff8RecordName(id);
  std::snprintf(text, sizeof text, "0x%04X%s%s%s", id, name ? " (" : "", name ? name : "", name ? ")" : "");
  return text;
}

[[noreturn]] void ThrowMisframed(const std::string& what) {
  throw EXlsRecordError("The workbook stream as saved would be damaged, nothing is written: " + what);
}

}  // namespace

void TFramedRecordOutput::WriteBytes(const void* source, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  // Most writes are a record's body or whole records: headers are taken in one piece where they can be.
  for (size_t at = 0; at < count;) {
    // Offsets here count from start_, and written_ keeps its value from before this call until the
    // loop ends. With recordEnd_ 20, written_ 12 and count 10, 8 bytes are skipped and the last 2
    // begin a header.
    if (written_ + at < recordEnd_) {
      at += static_cast<size_t>(std::min<uint64_t>(recordEnd_ - written_ - at, count - at));
      continue;
    }
    if (headerBytes_ == 0 && count - at >= 4) {
      std::memcpy(header_, bytes + at, 4);
      at += 4;
    } else {
      header_[headerBytes_++] = bytes[at++];
      if (headerBytes_ < 4) continue;
      headerBytes_ = 0;
    }
    lastId_ = static_cast<uint16_t>(header_[0] | header_[1] << 8);
    lastLength_ = static_cast<uint16_t>(header_[2] | header_[3] << 8);
    lastAt_ = start_ + written_ + at - 4;
    recordEnd_ = written_ + at + lastLength_;
  }
  written_ += count;
  target_.WriteBytes(source, count);
}

void TFramedRecordOutput::CheckSectionEnd(uint64_t expected) const {
  const uint64_t at = StreamPosition();
  const std::string last = "record " + RecordText(lastId_) + " at offset " + std::to_string(lastAt_) + " announces " +
                           std::to_string(lastLength_) + " bytes";
  // A header cut short leaves recordEnd_ at the previous record's end, so only headerBytes_
  // reveals it.
  if (headerBytes_ != 0 || written_ < recordEnd_)
    ThrowMisframed("a section ends at offset " + std::to_string(at) + " inside a record (" + last + ")");
  if (lastId_ != RecordId::Eof)
    ThrowMisframed("a section ends at offset " + std::to_string(at) + " without an EOF record (" + last + ")");
  if (at != expected)
    ThrowMisframed("a section ends at offset " + std::to_string(at) + " where " + std::to_string(expected) +
                   " was computed for it");
}

void CheckWrittenRecord(const TRecordOutput& stream, uint64_t start, int64_t announced, uint16_t recordId) {
  // The announced size includes the 4 header bytes, which the message takes off both numbers.
  const uint64_t written = stream.StreamPosition() - start;
  if (static_cast<int64_t>(written) != announced)
    ThrowMisframed("record " + RecordText(recordId) + " at offset " + std::to_string(start) + " announces " +
                   std::to_string(announced - 4) + " bytes and holds " + std::to_string(written - 4));
}

}  // namespace nuv2xls
