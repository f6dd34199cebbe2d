#include "xls/records/RowBlocks.h"

#include <algorithm>

#include "xls/records/CellLists.h"
#include "xls/records/KeptRecords.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SharedStrings.h"

namespace nuv2xls {

namespace {

constexpr int kBlockRows = 32;
constexpr uint8_t kPtgExp = 0x01, kPtgTbl = 0x02;

bool IsFormula(uint16_t id) { return id == RecordId::Formula || id == RecordId::Formula4; }

// Where the text of a LABEL or RSTRING ends: a BIFF8 string of cch
// characters, 1 or 2 bytes each, with no runs or extra data of its own, at
// body[6]; 0 when it is not such a string or does not fit.
size_t PlainTextEnd(const uint8_t* body, size_t length) {
  if (length < 9 || (body[8] & ~0x01) != 0) return 0;
  const size_t end = 9 + size_t(LittleWord(body + 6)) * ((body[8] & 0x01) ? 2 : 1);
  return end <= length ? end : 0;
}

// Where a block's cell records stand: the cells one after another in rows
// and columns, inside the bounds of their rows' ROW records.
class TBlockCheck {
 public:
  void AddRow(const uint8_t* body, size_t length, TRowBlockCut& block) {
    if (length != 16 || rows_.size() >= kBlockRows) {
      keep_ = false;
      return;
    }
    const TRow row{LittleWord(body), LittleWord(body + 2), LittleWord(body + 4)};
    if ((!rows_.empty() && row.Row <= rows_.back().Row) || row.First > MaxColumn + 1 || row.LastPlusOne > MaxColumn + 1)
      keep_ = false;
    if (rows_.empty()) {
      block.FirstColumn = row.First;
      block.LastColumnPlusOne = row.LastPlusOne;
    } else {
      block.FirstColumn = std::min<int>(block.FirstColumn, row.First);
      block.LastColumnPlusOne = std::max<int>(block.LastColumnPlusOne, row.LastPlusOne);
    }
    rows_.push_back(row);
  }
  // Cells of one row in columns first..last.
  void AddCells(int row, int first, int last) {
    if (!keep_) return;
    if (first > last || last > MaxColumn || row < lastRow_ || (row == lastRow_ && first <= lastColumn_)) {
      keep_ = false;
      return;
    }
    // Cells come in row order: the row's ROW record is at or after the last one found.
    while (cursor_ < rows_.size() && rows_[cursor_].Row < row) ++cursor_;
    if (cursor_ == rows_.size() || rows_[cursor_].Row != row || first < rows_[cursor_].First ||
        last >= rows_[cursor_].LastPlusOne)
      keep_ = false;
    lastRow_ = row;
    lastColumn_ = last;
  }
  void Refuse() { keep_ = false; }
  bool Keep() const { return keep_ && !rows_.empty(); }

 private:
  struct TRow {
    int Row, First, LastPlusOne;
  };
  std::vector<TRow> rows_;
  size_t cursor_ = 0;
  int lastRow_ = -1, lastColumn_ = -1;
  bool keep_ = true;
};

// Checks one cell record of a block.
void CheckCell(uint16_t id, const uint8_t* body, size_t length, size_t loadedStrings, TBlockCheck& check) {
  size_t expected = 0;
  switch (id) {
    case RecordId::Blank: expected = 6; break;
    case RecordId::BoolErr: expected = 8; break;
    case RecordId::Rk: expected = 10; break;
    case RecordId::Number: expected = 14; break;
    case RecordId::LabelSst:
      if (length != 10 || !KeptLabelValid(body, length, loadedStrings)) check.Refuse();
      break;
    case RecordId::Label:
      if (PlainTextEnd(body, length) != length) check.Refuse();
      break;
    case RecordId::RString: {  // the text, then its runs: a count and 4 bytes each
      const size_t text = PlainTextEnd(body, length);
      if (text == 0 || text + 2 > length || text + 2 + 4 * size_t(LittleWord(body + text)) != length) check.Refuse();
      break;
    }
    default: {  // FORMULA, the old FORMULA
      if (length < 22) {
        check.Refuse();
        break;
      }
      const size_t tokens = LittleWord(body + 20);
      // A formula that is a reference to a shared, array or table formula
      // belongs with the records it refers to.
      if (22 + tokens > length || (tokens > 0 && (body[22] == kPtgExp || body[22] == kPtgTbl))) check.Refuse();
      break;
    }
  }
  if (expected != 0 && length != expected) check.Refuse();
  if (length < 4) {
    check.Refuse();
    return;
  }
  const int column = LittleWord(body + 2);
  check.AddCells(LittleWord(body), column, column);
}

// A MULRK (6 bytes a cell) or MULBLANK (2 bytes a cell).
void CheckMultiple(uint16_t id, const uint8_t* body, size_t length, TBlockCheck& check) {
  const size_t each = id == RecordId::MulRk ? 6 : 2;
  if (length < 6 + each || (length - 6) % each != 0) {
    check.Refuse();
    return;
  }
  const int first = LittleWord(body + 2), last = LittleWord(body + length - 2);
  if (last != first + static_cast<int>((length - 6) / each) - 1) {
    check.Refuse();
    return;
  }
  check.AddCells(LittleWord(body), first, last);
}

}  // namespace

std::vector<TRowBlockCut> CutRowBlocks(const uint8_t* data, size_t begin, size_t end, const TSST& strings) {
  std::vector<TRowBlockCut> blocks;
  const size_t loadedStrings = strings.LoadedCount();
  size_t at = begin;
  while (at < end) {
    // A block opens with its ROW records.
    if (at + 4 > end || LittleWord(data + at) != RecordId::Row) return {};
    TRowBlockCut block;
    block.Begin = at;
    block.FirstRow = MaxRow + 1;
    block.LastRow = -1;
    TBlockCheck check;
    bool inCells = false, hadFormula = false;
    uint16_t previous = 0;
    while (at < end) {
      const uint16_t id = LittleWord(data + at);
      const size_t length = LittleWord(data + at + 2);
      const uint8_t* body = data + at + 4;
      if (at + 4 + length > end) return {};
      if (id == RecordId::Row && inCells) break;  // the next block's
      at += 4 + length;
      if (id != RecordId::Row) inCells = true;
      if (BeginsCellRecords(id) && length >= 2) {
        block.FirstRow = std::min<int>(block.FirstRow, LittleWord(body));
        block.LastRow = std::max<int>(block.LastRow, LittleWord(body));
      }
      if (id == RecordId::Row)
        check.AddRow(body, length, block);
      else if (id == RecordId::MulRk || id == RecordId::MulBlank)
        CheckMultiple(id, body, length, check);
      else if (IsCellRecord(id))
        CheckCell(id, body, length, loadedStrings, check);
      else if (id == RecordId::String) {
        if (!IsFormula(previous)) check.Refuse();
        // A STRING, SHRFMLA, ARRAY or TABLE with no formula before it in its
        // block would belong to one of another block.
        if (!hadFormula) return {};
      } else if (id == RecordId::ShrFmla || id == RecordId::Array || id == RecordId::Table) {
        check.Refuse();
        if (!hadFormula) return {};
      } else if (id != RecordId::DbCell) {
        check.Refuse();  // a CONTINUE
      }
      hadFormula = hadFormula || IsFormula(id);
      previous = id;
      if (id == RecordId::DbCell) break;
    }
    block.End = at;
    block.Keep = check.Keep();
    if (block.LastRow < 0 || (!blocks.empty() && block.FirstRow <= blocks.back().LastRow)) return {};
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace nuv2xls
