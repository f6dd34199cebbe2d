// Cutting a worksheet's cell records, as read, into row blocks: the ROW
// records of up to 32 rows, those rows' cells and a DBCELL. A block that
// nothing asks about can be written back as read; one whose records tie it to
// others, or that the cell model would write differently, is taken apart.
#pragma once
#include <array>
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

namespace CellRegionKind {

// What a record identifier is to the cell records, looked up in place of a switch per record.
inline constexpr uint8_t kCell = 1, kBegins = 2, kRegion = 4;

constexpr std::array<uint8_t, 0x0500> RecordKinds() {
  std::array<uint8_t, 0x0500> kinds{};
  for (uint16_t id : {RecordId::Blank, RecordId::Number, RecordId::Label, RecordId::LabelSst, RecordId::RString,
                      RecordId::BoolErr, RecordId::Rk, RecordId::Formula, RecordId::Formula4})
    kinds[id] = kCell | kBegins | kRegion;
  for (uint16_t id : {RecordId::Row, RecordId::MulRk, RecordId::MulBlank}) kinds[id] = kBegins | kRegion;
  for (uint16_t id :
       {RecordId::String, RecordId::DbCell, RecordId::ShrFmla, RecordId::Array, RecordId::Table, RecordId::Continue})
    kinds[id] = kRegion;
  return kinds;
}

inline constexpr std::array<uint8_t, 0x0500> kRecordKinds = RecordKinds();

inline bool Is(uint16_t id, uint8_t kind) { return id < kRecordKinds.size() && (kRecordKinds[id] & kind) != 0; }

}  // namespace CellRegionKind

// BLANK, NUMBER, LABEL, LABELSST, RSTRING, BOOLERR, RK and both FORMULA identifiers.
inline bool IsCellRecord(uint16_t id) { return CellRegionKind::Is(id, CellRegionKind::kCell); }

// Whether a record of that kind can start a sheet's cell records: a cell, ROW, MULRK or MULBLANK.
inline bool BeginsCellRecords(uint16_t id) { return CellRegionKind::Is(id, CellRegionKind::kBegins); }

// Whether a record of that kind belongs to a sheet's cell records: those and
// STRING, DBCELL, SHRFMLA, ARRAY, TABLE, CONTINUE.
inline bool IsCellRegionRecord(uint16_t id) { return CellRegionKind::Is(id, CellRegionKind::kRegion); }

// The blocks of the cell records in data[begin, end), in stream order, or
// none when the records cannot be cut into blocks in increasing row order
// that stand apart: then they are all taken apart, as read.
std::vector<TRowBlockCut> CutRowBlocks(const uint8_t* data, size_t begin, size_t end, const TSST& strings);

}  // namespace nuv2xls
