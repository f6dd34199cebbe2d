// Records held as read from the workbook stream: written back in one piece but
// for the records that are dropped, with the string indices of their LABELSST
// records following the string table as saved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xls/records/LittleEndian.h"

namespace nuv2xls {

class TRecordOutput;
class TSST;

// A LABELSST that can be written back as read with the saved table's index:
// its string index lies in the table read and its column on the sheet.
inline bool KeptLabelValid(const uint8_t* body, size_t length, size_t loadedStrings) {
  constexpr int kLastColumn = 255;  // the sheet's last column
  return length >= 10 && LittleDWord(body + 6) < loadedStrings && LittleWord(body + 2) <= kLastColumn;
}

class TKeptRecords {
 public:
  // The records, headers included, as they lie in the stream: in Owned, or
  // where they lie in a workbook stream held in memory that outlives them.
  std::span<uint8_t> Bytes;
  std::vector<uint8_t> Owned;
  // Where Bytes[0] stood in the stream, for messages about damage.
  uint64_t StreamOffset = 0;

  // Noted while reading, in increasing order: the LABELSST whose string index
  // (file order) lies at Bytes[indexAt], and bytes that are never written.
  void NoteLabel(size_t indexAt, uint32_t loadedIndex) { labels_.push_back({indexAt, loadedIndex}); }
  void NoteDropped(size_t begin, size_t end);
  void Clear();

  // Use counts on the strings the labels in [begin, end) name.
  void AddRefLabels(TSST& strings, size_t begin, size_t end) const;
  void ReleaseLabels(TSST& strings, size_t begin, size_t end) const;
  // The bytes of [begin, end) that are written.
  int64_t WrittenSize(size_t begin, size_t end) const;
  // Writes [begin, end) as read, the labels with their strings' saved indices,
  // in as few pieces as the dropped records allow.
  void Write(TRecordOutput& stream, const TSST& strings, size_t begin, size_t end);
  // [begin, end) with the labels' indices as read, for the parser.
  std::span<const uint8_t> AsRead(size_t begin, size_t end);

 private:
  struct TLabel {
    size_t At;
    uint32_t Loaded;
  };
  struct TRange {
    size_t Begin, End;
  };
  template <class TVisit>
  void ForEachLabel(size_t begin, size_t end, TVisit visit) const;
  std::vector<TRange>::const_iterator FirstDroppedEndingAfter(size_t offset) const;

  std::vector<TLabel> labels_;
  std::vector<TRange> dropped_;
};

}  // namespace nuv2xls
