// Cutting a worksheet's cell records, as read, into row blocks: the ROW
// records of up to 32 rows, those rows' cells and a DBCELL. A block that
// nothing asks about can be written back as read; one whose records tie it to
// others, or that the cell model would write differently, is taken apart.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/records/RecordIds.h"

namespace nuv2xls {

class TSST;

struct TRowBlockCut {
  size_t Begin = 0, End = 0;  // its records' bytes
  // The rows its records name; for a kept block, the rows of its ROW records.
  int FirstRow = 0, LastRow = 0;
  // The bounds of its ROW records: the least first column, the greatest last column + 1.
  int FirstColumn = 0, LastColumnPlusOne = 0;
  // Whether writing it as read gives what the cell model would write.
  bool Keep = false;
};

// BLANK, NUMBER, LABEL, LABELSST, RSTRING, BOOLERR, RK and both FORMULA identifiers.
inline bool IsCellRecord(uint16_t id) {
  switch (id) {
    case RecordId::Blank:
    case RecordId::Number:
    case RecordId::Label:
    case RecordId::LabelSst:
    case RecordId::RString:
    case RecordId::BoolErr:
    case RecordId::Rk:
    case RecordId::Formula:
    case RecordId::Formula4: return true;
    default: return false;
  }
}

// Whether a record of that kind can start a sheet's cell records.
inline bool BeginsCellRecords(uint16_t id) {
  return id == RecordId::Row || id == RecordId::MulRk || id == RecordId::MulBlank || IsCellRecord(id);
}

// Whether a record of that kind belongs to a sheet's cell records.
inline bool IsCellRegionRecord(uint16_t id) {
  switch (id) {
    case RecordId::String:
    case RecordId::DbCell:
    case RecordId::ShrFmla:
    case RecordId::Array:
    case RecordId::Table:
    case RecordId::Continue: return true;
    default: return BeginsCellRecords(id);
  }
}

// The blocks of the cell records in data[begin, end), in stream order, or
// none when the records cannot be cut into blocks in increasing row order
// that stand apart: then they are all taken apart, as read.
std::vector<TRowBlockCut> CutRowBlocks(const uint8_t* data, size_t begin, size_t end, const TSST& strings);

}  // namespace nuv2xls
