// Checks the records of a workbook stream as they are written: a record's
// length field must count the bytes that follow it up to the next record.
#pragma once
#include <cstdint>

#include "xls/records/RecordStream.h"

namespace nuv2xls {

// Passes what is written on to another output, following the record headers
// in it. A length field that does not match shows where something else is
// known to start: at the end of a section, which must be the end of an EOF
// record and lie where the save computed it.
class TFramedRecordOutput : public TRecordOutput {
 public:
  explicit TFramedRecordOutput(TRecordOutput& target) : target_(target), start_(target.StreamPosition()) {}
  void WriteBytes(const void* source, size_t count) override;
  uint64_t StreamPosition() const override { return start_ + written_; }
  // Fails, saying which record is wrong, unless the records written so far
  // end at the stream offset expected, the last of them an EOF.
  void CheckSectionEnd(uint64_t expected) const;

 private:
  TRecordOutput& target_;
  uint64_t start_;
  uint64_t written_ = 0;
  uint64_t recordEnd_ = 0;  // where the body of the last header ends
  uint8_t header_[4] = {};
  unsigned headerBytes_ = 0;
  uint16_t lastId_ = 0;
  uint16_t lastLength_ = 0;
  uint64_t lastAt_ = 0;
};

// Fails unless a record written from start holds the bytes its length
// field announced (announced: the whole record, header included).
void CheckWrittenRecord(const TRecordOutput& stream, uint64_t start, int64_t announced, uint16_t recordId);

}  // namespace nuv2xls
