/*
 * Keeps a worksheet's notes in one vector per row, sorted by column, so that lookup is a binary
 * search and writing goes by row and column whatever the order of arrival. Notes are added while
 * the sheet loads and linked once at its EOF, when the drawing is complete.
 */
#include "xls/SheetNotes.h"

#include <algorithm>
#include <unordered_map>

#include "xls/records/Drawing.h"
#include "xls/records/MsObj.h"

namespace nuv2xls {

void TSheetNotes::Add(std::unique_ptr<TNoteRecord> note) {
  const size_t row = note->Row();
  if (rows_.size() <= row) rows_.resize(row + 1);
  std::vector<TNote>& notes = rows_[row];
  const int column = note->Column();
  // Equal columns keep their order of arrival: with columns 2, 5, 5 held, another 5 goes in at
  // index 3, and Find still returns the first 5.
  auto at = std::upper_bound(notes.begin(), notes.end(), column,
                             [](int c, const TNote& n) { return c < n.Record->Column(); });
  notes.insert(at, TNote{std::move(note), nullptr});
}

// One pass over the drawing's objects; the first object with an id wins.
void TSheetNotes::Link(const TDrawing* drawing) {
  std::unordered_map<uint16_t, const TEscherClientDataRecord*> byId;
  if (drawing)
    for (const TEscherClientDataRecord* atom : drawing->RecordCaches().Objects)
      if (atom->ClientObject()) byId.emplace(atom->ClientObject()->ObjectId(), atom);
  for (auto& notes : rows_)
    for (TNote& note : notes) {
      auto found = byId.find(note.Record->ObjectId());
      // Set even when nothing matches, so linking again with a null drawing clears old pointers.
      note.Atom = found == byId.end() ? nullptr : found->second;
    }
}

const TSheetNotes::TNote* TSheetNotes::Find(size_t row, int column) const {
  if (row >= rows_.size()) return nullptr;
  const std::vector<TNote>& notes = rows_[row];
  auto at = std::lower_bound(notes.begin(), notes.end(), column,
                             [](const TNote& n, int c) { return n.Record->Column() < c; });
  return at != notes.end() && at->Record->Column() == column ? &*at : nullptr;
}

int64_t TSheetNotes::StoredSize() const {
  int64_t size = 0;
  for (const auto& notes : rows_)
    for (const TNote& note : notes) size += note.Record->StoredSize();
  return size;
}

void TSheetNotes::WriteTo(TRecordOutput& stream) const {
  for (const auto& notes : rows_)
    for (const TNote& note : notes) note.Record->WriteTo(stream);
}

}  // namespace nuv2xls
