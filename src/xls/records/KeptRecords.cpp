/*
 * Gives back a stretch [begin, end) of the kept bytes, either to the output without its dropped
 * ranges or to the parser. Both ways write into Bytes first: Write puts the saved string indices
 * in place and AsRead puts the loaded ones back, so what the label fields hold depends on which
 * ran last. The notes taken while reading are found by binary search, which is why they have to
 * arrive in increasing order.
 */
#include "xls/records/KeptRecords.h"

#include <algorithm>

#include "xls/records/CellLists.h"
#include "xls/records/RecordStream.h"
#include "xls/records/SharedStrings.h"

namespace nuv2xls {

// The header spells the limit out as a literal, so the build stops here if MaxColumn ever moves
// away from it.
static_assert(MaxColumn == 255, "KeptLabelValid keeps to the sheet's last column");

// Ranges that touch are joined: after {10, 20}, a note of 20 to 30 leaves the one range {10, 30}.
void TKeptRecords::NoteDropped(size_t begin, size_t end) {
  if (!dropped_.empty() && dropped_.back().End == begin)
    dropped_.back().End = end;  // a dropped record's CONTINUE records
  else
    dropped_.push_back({begin, end});
}

void TKeptRecords::Clear() {
  Bytes = {};
  Owned.clear();
  Owned.shrink_to_fit();
  labels_.clear();
  labels_.shrink_to_fit();
  dropped_.clear();
  dropped_.shrink_to_fit();
}

template <class TVisit>
void TKeptRecords::ForEachLabel(size_t begin, size_t end, TVisit visit) const {
  // A label belongs to the range in which its index field starts, so begin and end should fall
  // between records.
  auto at = std::lower_bound(labels_.begin(), labels_.end(), begin,
                             [](const TLabel& label, size_t offset) { return label.At < offset; });
  for (; at != labels_.end() && at->At < end; ++at) visit(*at);
}

// Counts once per label, not per string; ReleaseLabels over the same range undoes exactly these
// counts.
void TKeptRecords::AddRefLabels(TSST& strings, size_t begin, size_t end) const {
  ForEachLabel(begin, end, [&](const TLabel& label) { strings.AddRef(strings.LoadedEntry(label.Loaded)); });
}

void TKeptRecords::ReleaseLabels(TSST& strings, size_t begin, size_t end) const {
  ForEachLabel(begin, end, [&](const TLabel& label) { strings.Release(strings.LoadedEntry(label.Loaded)); });
}

std::vector<TKeptRecords::TRange>::const_iterator TKeptRecords::FirstDroppedEndingAfter(size_t offset) const {
  // Finds a range that began before offset but reaches past it, as well as later ones; one that
  // ends at offset is passed over.
  return std::lower_bound(dropped_.begin(), dropped_.end(), offset,
                          [](const TRange& dropped, size_t at) { return dropped.End <= at; });
}

int64_t TKeptRecords::WrittenSize(size_t begin, size_t end) const {
  int64_t size = static_cast<int64_t>(end - begin);
  // Dropped ranges are clipped to the stretch asked for: with {10, 20} and {90, 120} dropped, [0,
  // 100) writes 100 - 10 - 10 = 80 bytes.
  for (auto range = FirstDroppedEndingAfter(begin); range != dropped_.end() && range->Begin < end; ++range)
    size -= static_cast<int64_t>(std::min(range->End, end) - std::max(range->Begin, begin));
  return size;
}

void TKeptRecords::Write(TRecordOutput& stream, const TSST& strings, size_t begin, size_t end) {
  // The indices are put in place: a later parse asks for the bytes as read.
  ForEachLabel(begin, end, [&](const TLabel& label) {
    PutLittleDWord(Bytes.data() + label.At, strings.SaveIndex(strings.LoadedEntry(label.Loaded)));
  });
  // run is where the bytes not yet written start; it jumps to the end of each dropped range, and
  // an empty gap writes nothing.
  size_t run = begin;
  for (auto range = FirstDroppedEndingAfter(begin); range != dropped_.end() && range->Begin < end; ++range) {
    const size_t from = std::max(range->Begin, begin);
    if (from > run) stream.WriteBytes(Bytes.data() + run, from - run);
    run = std::min(range->End, end);
  }
  if (end > run) stream.WriteBytes(Bytes.data() + run, end - run);
}

std::span<const uint8_t> TKeptRecords::AsRead(size_t begin, size_t end) {
  ForEachLabel(begin, end, [&](const TLabel& label) { PutLittleDWord(Bytes.data() + label.At, label.Loaded); });
  return std::span<const uint8_t>(Bytes).subspan(begin, end - begin);
}

}  // namespace nuv2xls
