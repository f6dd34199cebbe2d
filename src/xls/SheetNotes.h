// A worksheet's NOTE records held by row, each row sorted by column, each
// linked to the drawing's client atom of its comment object.
#pragma once
#include <memory>
#include <vector>

#include "xls/records/DrawingRecords.h"
#include "xls/records/RecordStream.h"

namespace nuv2xls {

class TDrawing;
class TEscherClientDataRecord;

class TSheetNotes {
 public:
  struct TNote {
    std::unique_ptr<TNoteRecord> Record;
    const TEscherClientDataRecord* Atom = nullptr;  // the comment object's client atom, or null
  };

  // Placed after the notes of its row with the same or a lower column.
  void Add(std::unique_ptr<TNoteRecord> note);
  // Links every note to the client atom that carries its object id.
  void Link(const TDrawing* drawing);
  void Clear() { rows_.clear(); }

  // Rows 0 up to the last row that holds a note.
  size_t RowCount() const { return rows_.size(); }
  // The first note at that column of the row, or null.
  const TNote* Find(size_t row, int column) const;

  // Calls visit(note) for every note, by row and column.
  template <class F>
  void ForEach(F visit) const {
    for (const auto& notes : rows_)
      for (const TNote& note : notes) visit(note);
  }

  int64_t StoredSize() const;
  void WriteTo(TRecordOutput& stream) const;

 private:
  std::vector<std::vector<TNote>> rows_;
};

}  // namespace nuv2xls
