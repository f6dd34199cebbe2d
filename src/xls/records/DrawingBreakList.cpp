/*
 * Splits drawing bytes into BIFF records in two passes. A measuring walk first adds up sizes and,
 * when given a break list, notes each boundary in it; the writer then follows that list while the
 * same bytes arrive in the same order. Finish fails when the output does not have the planned
 * size.
 */
#include "xls/records/DrawingBreakList.h"

#include "xls/records/EscherRecord.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"

#include <algorithm>

namespace nuv2xls {

void TBreakList::Add(uint16_t recordId, int64_t length) {
  const int64_t before = Entries.empty() ? 0 : Entries.back().RunningTotal;
  Entries.push_back({recordId, length, before + length});
}

TDrawingWriter::TDrawingWriter(TRecordOutput& output, const TBreakList& breaks) : Out(output), Breaks(breaks) {}

void TDrawingWriter::WriteDrawingBytes(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (Remaining == 0) {
      // The list needs a closing entry after the last record, since the length of record Next sits
      // in entry Next + 1.
      if (Next + 1 >= Breaks.Count()) ThrowDrawingLogicError();
      const int64_t length = Breaks[Next + 1].Length;
      if (length <= 0 || length > 0xFFFF) ThrowDrawingLogicError();
      Out.WriteWord(Breaks[Next].RecordId);
      Out.WriteWord(static_cast<uint16_t>(length));
      Remaining = length;
      ++Next;
    }
    const size_t take = static_cast<size_t>(std::min<int64_t>(Remaining, static_cast<int64_t>(count)));
    Out.WriteBytes(bytes, take);
    bytes += take;
    count -= take;
    Remaining -= static_cast<int64_t>(take);
  }
}

void TDrawingWriter::Finish(int64_t expectedTotal) const {
  if (Remaining != 0 || Next + 1 != Breaks.Count() ||
      Out.StreamPosition() - Breaks.StartPosition != static_cast<uint64_t>(expectedTotal))
    ThrowDrawingLogicError();
}

void TDrawingMeasure::BeginRecord(TBreakList* breaks) {
  if (Pending <= 0) return;
  // Current is the body length of the record that ends here, not of the one that begins.
  if (breaks) breaks->Add(static_cast<uint16_t>(Pending), Current);
  Total += 4;
  Current = 0;
  Pending = -1;
}

void TDrawingMeasure::AddBytes(int64_t count, TBreakList* breaks) {
  if (Current > MaxDrawingBody) ThrowDrawingLogicError();
  Current += count;
  Total += count;
  // A body of exactly 8224 bytes stays whole. With Current 8000, adding 500 gives 8500, so a
  // boundary with length 8224 is noted and 276 bytes carry over.
  while (Current > MaxDrawingBody) {
    Current -= MaxDrawingBody;
    Total += 4;
    if (breaks) breaks->Add(RecordId::Continue, MaxDrawingBody);
  }
}

}  // namespace nuv2xls
