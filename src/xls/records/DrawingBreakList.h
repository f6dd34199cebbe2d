// Where the BIFF record boundaries fall when a drawing or drawing group is
// written, and the writer that puts the BIFF headers there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuv2xls {

class TRecordOutput;

// Largest body of a BIFF record the drawing writer produces.
inline constexpr int64_t MaxDrawingBody = 8224;

// Entry k names the record that begins at boundary k; entry k + 1 carries the
// body length of that record.
class TBreakList {
 public:
  struct TEntry {
    uint16_t RecordId;
    int64_t Length;
    int64_t RunningTotal;
  };

  explicit TBreakList(uint64_t startPosition = 0) : StartPosition(startPosition) {}
  void Add(uint16_t recordId, int64_t length);
  size_t Count() const { return Entries.size(); }
  const TEntry& operator[](size_t index) const { return Entries.at(index); }

  uint64_t StartPosition;

 private:
  std::vector<TEntry> Entries;
};

// Writes drawing bytes, opening each BIFF record of the break list when its
// first byte is due. Client records are written straight to the output
// between drawing bytes.
class TDrawingWriter {
 public:
  TDrawingWriter(TRecordOutput& output, const TBreakList& breaks);
  void WriteDrawingBytes(const uint8_t* bytes, size_t count);
  TRecordOutput& Output() { return Out; }
  // Checks that every planned record was written whole.
  void Finish(int64_t expectedTotal) const;

 private:
  TRecordOutput& Out;
  const TBreakList& Breaks;
  size_t Next = 0;        // entry whose record begins next
  int64_t Remaining = 0;  // body bytes left in the record being written
};

}  // namespace nuv2xls
