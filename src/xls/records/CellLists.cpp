/*
 * Keeps a sheet's ROW records and cells, writes or measures a range of them, and turns values into
 * cell records and back. Row records and per-row cell lists are both indexed by row number, and a
 * value put updates both: it picks format and record class, replaces the old cell, adjusts the
 * row's column bounds and cuts empty rows off the end. Appended cells are sorted at the next
 * column search, so DropOverwrittenCells has to run before it for the last duplicate to win. One
 * walk yields both the sizes and the bytes of cells, so joined runs are measured as written.
 */
#include "xls/records/CellLists.h"

#include "xls/records/ColInfoList.h"
#include "xls/records/RK.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordFraming.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace nuv2xls {

namespace {

[[noreturn]] void ThrowPosition(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  throw EXlsRecordError(text);
}

// Has to run before a position is narrowed to 16 bits, where row 65536 would turn into row 0.
void CheckPosition(int row, int column) {
  if (row < 0 || row > MaxRow) ThrowPosition("Invalid Row (%d)", row);
  if (column < 0 || column > MaxColumn) ThrowPosition("Invalid Column (%d)", column);
}

}  // namespace

// The null test passes over the empty slots of a row list. For a ROW record Column() reads the
// word at offset 2, its first column, so a row is chosen by where its cells begin.
void TBaseRowColRecordList::WriteRange(TRecordOutput& stream, const TCellRange& range) {
  for (const auto& record : *this) {
    auto* rc = static_cast<TBaseRowColRecord*>(record.get());
    if (rc && rc->Row() >= range.FirstRow && rc->Row() <= range.LastRow && rc->Column() >= range.FirstColumn &&
        rc->Column() <= range.LastColumn)
      rc->WriteTo(stream);
  }
}

// Selects by the same test as WriteRange; change both together, or a range's size no longer
// matches its bytes.
int64_t TBaseRowColRecordList::RangeSize(const TCellRange& range, bool reset) {
  int64_t size = 0;
  for (const auto& record : *this) {
    auto* rc = static_cast<TBaseRowColRecord*>(record.get());
    if (rc && rc->Row() >= range.FirstRow && rc->Row() <= range.LastRow && rc->Column() >= range.FirstColumn &&
        rc->Column() <= range.LastColumn)
      size += rc->StoredSizeForSave(reset);
  }
  return size;
}

TRowRecord* TRowRecordList::Find(int row) const {
  if (row < 0 || row >= static_cast<int>(Count())) return nullptr;
  return ItemAs<TRowRecord>(static_cast<size_t>(row));
}

TRowRecord& TRowRecordList::RowRecord(int row) const {
  TRowRecord* record = Find(row);
  if (!record) ThrowPosition("Missing ROW Record for row %d", row);
  return *record;
}

bool TRowRecordList::HasRowRecord(int row) const { return Find(row) != nullptr; }

// A row outside the sheet gets past the narrowing here, but SetRowRecord receives the full int and
// throws before anything is stored.
TRowRecord& TRowRecordList::EnsureRowRecord(int row) {
  if (TRowRecord* record = Find(row)) return *record;
  SetRowRecord(row, std::make_unique<TRowRecord>(static_cast<uint16_t>(row)));
  return *Find(row);
}

// Clearing a slot past the end does not grow the list. Storing row 9 in a list of 4 makes it 10
// long.
void TRowRecordList::SetRowRecord(int row, std::unique_ptr<TRowRecord> record) {
  if (row < 0 || row > MaxRow) ThrowPosition("Invalid Row (%d)", row);
  if (static_cast<size_t>(row) >= Count()) {
    if (!record) return;
    Resize(static_cast<size_t>(row) + 1);
  }
  Set(static_cast<size_t>(row), std::move(record));
}

void TCellRecordList::AppendCell(std::unique_ptr<TCellRecord> cell) {
  Add(std::move(cell));
  Sorted = false;
}

bool TCellRecordList::FindColumn(int column, size_t& index) {
  auto& items = RawItems();
  if (!Sorted) {
    // std::sort does not keep equal columns in their order, so duplicates still present here could
    // come out either way round.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      return static_cast<const TCellRecord&>(*a).Column() < static_cast<const TCellRecord&>(*b).Column();
    });
    Sorted = true;
  }
  // With columns 1, 4 and 7, a search for 5 returns false with index 2, where a cell for column 5
  // belongs.
  const auto at = std::lower_bound(items.begin(), items.end(), column, [](const auto& cell, int c) {
    return static_cast<const TCellRecord&>(*cell).Column() < c;
  });
  index = static_cast<size_t>(at - items.begin());
  return at != items.end() && static_cast<const TCellRecord&>(**at).Column() == column;
}

void TCellRecordList::DropOverwrittenCells() {
  if (Sorted) return;
  const size_t count = Count();
  bool increasing = true;
  // The comparison is strict, so a repeated column also fails it and leads to the pass below.
  for (size_t i = 1; i < count && increasing; ++i) increasing = Cell(i - 1)->Column() < Cell(i)->Column();
  if (increasing) {
    Sorted = true;
    return;
  }
  std::vector<bool> seen(size_t{0xFFFF} + 1);
  // Going backwards meets the last cell read first, and Delete moves only cells already visited.
  // Columns 3, 1, 3 become 1, 3 with the first one freed; Sorted stays false, so the next search
  // still sorts.
  for (size_t i = count; i-- > 0;) {
    const auto column = static_cast<size_t>(Cell(i)->Column());
    if (seen[column])
      Delete(i);
    else
      seen[column] = true;
  }
}

// The index must come from FindColumn with no other change in between, since Sorted is left as it
// was.
void TCellRecordList::InsertCell(size_t index, std::unique_ptr<TCellRecord> cell) { Insert(index, std::move(cell)); }

// Measures when stream is null, otherwise writes as well. The first cell's row stands for the
// whole list, so a list must not mix rows.
int64_t TCellRecordList::Walk(TRecordOutput* stream, const TCellRange& range, bool reset) const {
  const size_t count = Count();
  if (count == 0) return 0;
  const int row = Cell(0)->Row();
  if (row < range.FirstRow || row > range.LastRow) return 0;
  int64_t size = 0;
  for (size_t i = 0; i < count;) {
    TCellRecord* cell = Cell(i);
    if (cell->Column() < range.FirstColumn || cell->Column() > range.LastColumn) {
      ++i;
      continue;
    }
    size_t last = i;
    while (last + 1 < count && Cell(last)->CanJoinNext(*Cell(last + 1), range.LastColumn)) ++last;
    if (last == i) {
      if (stream) cell->WriteTo(*stream);
      size += cell->StoredSizeForSave(reset);
      ++i;
      continue;
    }
    // The size is summed before writing because WriteFirstOfRun needs it. Three RK cells take 14 +
    // 6 + 8 = 28 bytes, against 3 * 14 = 42 as separate records with 10-byte bodies.
    int64_t runSize = cell->FirstOfRunSize() + Cell(last)->LastOfRunSize();
    for (size_t m = i + 1; m < last; ++m) runSize += Cell(m)->MiddleOfRunSize();
    if (stream) {
      const uint64_t start = stream->StreamPosition();
      cell->WriteFirstOfRun(*stream, runSize);
      for (size_t m = i + 1; m < last; ++m) Cell(m)->WriteMiddleOfRun(*stream);
      Cell(last)->WriteLastOfRun(*stream);
      // A run not starting with an RK cell counts as MULBLANK, so another joinable class would
      // need its own id here.
      CheckWrittenRecord(*stream, start, runSize,
                         cell->RecordId == RecordId::Rk ? RecordId::MulRk : RecordId::MulBlank);
    }
    size += runSize;
    i = last + 1;
  }
  return size;
}

void TCellRecordList::WriteRange(TRecordOutput& stream, const TCellRange& range) { Walk(&stream, range, false); }

int64_t TCellRecordList::RangeSize(const TCellRange& range, bool reset) { return Walk(nullptr, range, reset); }

int64_t TCellRecordList::StoredSize() const { return Walk(nullptr, WholeSheet, false); }

TCellList::TCellList(TRowRecordList& rowRecords, TSST* stringTable, const TColInfoList* columns)
    : RowRecords(rowRecords), StringTable(stringTable), Columns(columns) {}

TCellRecordList& TCellList::RowCells(int row) {
  while (static_cast<int>(Count()) <= row) Add(std::make_unique<TCellRecordList>());
  return *(*this)[static_cast<size_t>(row)];
}

void TCellList::AddCell(std::unique_ptr<TCellRecord> cell) {
  const int row = cell->Row();
  RowCells(row).AppendCell(std::move(cell));
}

// A position without a cell returns a default result with no runs. The search may sort the row, so
// even reading can reorder its list.
TXlsCellValue TCellList::GetCellValue(int row, int column, TRTFRunList& runs) {
  CheckPosition(row, column);
  runs.clear();
  TXlsCellValue result;
  size_t index;
  if (row >= static_cast<int>(Count()) || !(*this)[static_cast<size_t>(row)]->FindColumn(column, index)) return result;
  const TCellRecord& cell = *(*this)[static_cast<size_t>(row)]->Cell(index);
  result.FormatIndex = cell.FormatIndex();
  result.IsFormula = cell.IsFormula();
  result.Value = cell.GetRichValue(runs);
  return result;
}

// Either kind of record can be released by plain delete, because the word in front of it names its
// arena or the heap.
template <class T, class... TArgs>
std::unique_ptr<TCellRecord> TCellList::Make(TArgs&&... args) const {
  if (Arena) return TBaseRecord::MakeIn<T>(*Arena, std::forward<TArgs>(args)...);
  return std::make_unique<T>(std::forward<TArgs>(args)...);
}

// Null means that no cell is to be stored, as for an empty value whose format equals the default.
// Apart from RK cells, the record does not hold the value yet; AssignCellValue sets it afterwards.
std::unique_ptr<TCellRecord> TCellList::MakeRecord(const TVariant& value, int row, int column, uint16_t format,
                                                   uint16_t defaultFormat) const {
  const auto r = static_cast<uint16_t>(row);
  const auto c = static_cast<uint16_t>(column);
  if (value.IsEmpty() || value.IsNull() || value.IsEmptyText()) {
    if (format != defaultFormat) return Make<TBlankRecord>(r, c, format);
    return nullptr;
  }
  if (value.Kind() == TVarKind::Boolean) return Make<TBoolErrRecord>(r, c, format);
  if (value.IsNumeric()) {
    uint32_t rk;
    if (EncodeRK(value.ToDouble(), rk)) return Make<TRKRecord>(r, c, format, rk);
    return Make<TNumberRecord>(r, c, format);
  }
  if (value.IsTextKind()) {
    if (!StringTable) ThrowFileInvalid();
    return Make<TLabelSSTRecord>(r, c, format, *StringTable);
  }
  return nullptr;  // error codes, object references and the like make no cell
}

// Walks up from the last row and stops at the first one with cells or a non-plain record. With
// made set it also stops at row itself, whose new cell is not inserted yet and which could
// otherwise look empty.
void TCellList::TrimSheetEnd(int row, bool made) {
  for (int i = static_cast<int>(RowRecords.Count()) - 1; i >= 0 && (i > row || !made); --i) {
    const TRowRecord* record = RowRecords.Find(i);
    if (record && !record->IsPlain()) return;
    if (HasCells(i)) return;
    // Only the last slot of either list is ever cut, so no row moves.
    if (i < static_cast<int>(Count()) && i != static_cast<int>(Count()) - 1) return;
    RowRecords.Resize(static_cast<size_t>(i));
    if (i < static_cast<int>(Count())) Resize(static_cast<size_t>(i));
  }
}

void TCellList::AssignCellValue(int row, int column, const TVariant& value, int32_t formatIndex,
                                const TRTFRunList& runs, bool dates1904) {
  CheckPosition(row, column);
  TRowRecord& rowRecord = RowRecords.EnsureRowRecord(row);
  uint16_t defaultFormat = TRowRecord::DefaultFormat;
  if (rowRecord.HasOwnFormat())
    defaultFormat = rowRecord.RowFormat();
  else if (Columns)
    Columns->ColumnFormat(column, defaultFormat);

  TCellRecordList* cells = row < static_cast<int>(Count()) ? (*this)[static_cast<size_t>(row)] : nullptr;
  size_t index = 0;
  const bool hadCell = cells && cells->FindColumn(column, index);
  // A format index of 0 or more wins, then the old cell's format, then the row's own, then the
  // column's, then 15.
  uint16_t format = hadCell ? cells->Cell(index)->FormatIndex() : defaultFormat;
  if (formatIndex >= 0) format = static_cast<uint16_t>(formatIndex);

  std::optional<TVariant> shifted;
  // Day 0 of the 1904 date system lies 1462 days after that of the 1900 system, so 43831 is stored
  // as 42369.
  if (value.Kind() == TVarKind::Date && dates1904) shifted = TVariant::FromDate(value.ToDouble() - 1462);
  const TVariant& v = shifted ? *shifted : value;

  // Made before the old cell is deleted, so a failure here, such as text without a string table,
  // leaves that cell in place.
  std::unique_ptr<TCellRecord> made = MakeRecord(v, row, column, format, defaultFormat);
  if (hadCell) cells->DeleteCell(index);
  if (hadCell && !made) {
    if (!cells->Empty()) {
      // FindColumn has sorted the list, so its first and last cells give the new bounds.
      rowRecord.SetFirstColumn(cells->Cell(0)->Column());
      rowRecord.SetLastColumnPlusOne(static_cast<uint16_t>(cells->Cell(cells->Count() - 1)->Column() + 1));
    } else if (rowRecord.IsPlain()) {
      // This frees the record rowRecord refers to; the reference must not be used from here on.
      RowRecords.SetRowRecord(row, nullptr);
    } else {
      rowRecord.SetFirstColumn(0);
      rowRecord.SetLastColumnPlusOne(0);
    }
  }
  TrimSheetEnd(row, made != nullptr);
  if (!made) return;

  TRowRecord& bounds = RowRecords.RowRecord(row);
  // A put only widens the bounds: column 5 raises the end to at least 6. They narrow only when a
  // cell is removed without a replacement.
  if (bounds.LastColumnPlusOne() < column + 1) bounds.SetLastColumnPlusOne(static_cast<uint16_t>(column + 1));
  if (bounds.FirstColumn() > column) bounds.SetFirstColumn(static_cast<uint16_t>(column));
  auto* label = runs.empty() ? nullptr : dynamic_cast<TLabelSSTRecord*>(made.get());
  if (label)
    label->SetRichValue(v.ToWide(), runs);
  else
    made->SetValue(v);
  // The index is still right, since deleting the old cell left its place free and trimming cut
  // only later rows. AddCell serves a row that has no list yet.
  if (row < static_cast<int>(Count()))
    (*this)[static_cast<size_t>(row)]->InsertCell(index, std::move(made));
  else
    AddCell(std::move(made));
}

}  // namespace nuv2xls
