/*
 * Sets cells in a worksheet part by recording byte-range edits against the original text and
 * applying them in one copy at the end. SpliceSheet scans the part once with TSheetHandler, which
 * walks the sorted writes in step with the rows and cells it meets. A row with writes is held open
 * until its end tag, when its cells and the writes are merged; other rows keep their bytes, but
 * for a number that may be added. Edit offsets refer to the part as read, so edits must not
 * overlap, and they are sorted before they are applied.
 */
#include "xlsx/SheetSplicer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "xlsx/XlsxError.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/XmlText.h"

namespace nuv2xls {

namespace {

// Replaces the bytes from Begin up to, but not including, End; with Begin equal to End it only
// inserts.
struct TEdit {
  size_t Begin, End;
  std::string Text;
};

struct TColumnStyle {
  int Min, Max;
  std::string Style;
};

// Begin and End are offsets in the part. TagLength covers the start tag alone, and End stays 0
// until the cell closes.
struct TExistingCell {
  int Column;
  size_t Begin, TagLength, End;
  bool HasRef;
  std::string Style;
  bool Formula = false;
  std::string SharedArea;  // the area of a formula this cell holds for others
};

struct TOpenRow {
  int Row;
  size_t Begin, TagLength;
  bool HasRef;
  std::string Style;  // when the row's format applies to its cells
  std::vector<TExistingCell> Cells;
};

bool IsTrue(const char* value) {
  return value && (std::string_view(value) == "1" || std::string_view(value) == "true");
}

// Gives 0 for anything but a whole number from 1 to last: "12a", "0" and an overflowing number all
// fail.
int ParseIndex(const char* text, int last) {
  int value = 0;
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size() || value < 1 || value > last) return 0;
  return value;
}

bool CoversMoreThanOne(const std::string& area) {
  const auto parsed = ParseAreaRef(area);
  return parsed && (parsed->First.Row != parsed->Last.Row || parsed->First.Column != parsed->Last.Column);
}

class TSheetHandler final : public TXmlHandler {
 public:
  TSheetHandler(std::string_view part, const std::vector<TCellWrite>& writes, const std::string& place)
      : part_(part), writes_(writes), place_(place) {}

  std::vector<TEdit> Edits;
  std::vector<TCellPos> Formulas;

  void Start(const TXmlTag& tag) override {
    // Counted before the namespace test, so that elements of other namespaces keep the depth right
    // for what follows them.
    ++depth_;
    if (tag.Ns != kMainNs) return;
    // The first of each counts: a second one is not the sheet's.
    if (depth_ == 2 && tag.Name == "dimension" && !dimension_) dimension_ = {tag.Begin, tag.Length};
    if (depth_ == 3 && tag.Name == "col") AddColumnStyle(tag);
    if (depth_ == 2 && tag.Name == "sheetData" && !sheetData_) {
      sheetData_ = {tag.Begin, tag.Length};
      // New rows and cells take the prefix sheetData itself is written with, so they land in the
      // same namespace.
      prefix_ = std::string(TagPrefix(Raw(tag.Begin, tag.Length)));
    }
    if (!sheetData_ || sheetDataDone_) return;
    if (depth_ == 3 && tag.Name == "row") StartRow(tag);
    if (depth_ == 4 && tag.Name == "c" && row_) StartCell(tag);
    if (depth_ == 5 && tag.Name == "f" && row_ && inCell_) NoteFormula(tag);
  }

  void End(const TXmlTag& tag) override {
    // Lowered first, so the tests below see the parent's depth: a row opens at 3 and closes at 2.
    --depth_;
    if (tag.Ns != kMainNs || !sheetData_ || sheetDataDone_) return;
    if (depth_ == 3 && tag.Name == "c" && row_ && inCell_) {
      TExistingCell& cell = row_->Cells.back();
      cell.End = tag.Length == 0 ? cell.Begin + cell.TagLength : tag.Begin + tag.Length;
      inCell_ = false;
    }
    if (depth_ == 2 && tag.Name == "row" && row_) FinishRow(tag);
    if (depth_ == 1 && tag.Name == "sheetData") FinishSheetData(tag);
  }

  void Finish() {
    if (!sheetData_) Fail("it has no sheetData element");
    if (dimension_) EditDimension();
  }

 private:
  std::string_view Raw(size_t begin, size_t length) const { return part_.substr(begin, length); }
  [[noreturn]] void Fail(const std::string& what) const { throw EXlsxError(place_ + what); }

  void AddColumnStyle(const TXmlTag& tag) {
    const char* style = tag.Attribute("style");
    const char* min = tag.Attribute("min");
    const char* max = tag.Attribute("max");
    if (!style || !min || !max) return;
    columns_.push_back({ParseIndex(min, kXlsxLastColumn), ParseIndex(max, kXlsxLastColumn), style});
  }

  // The first range that holds the column decides; style 0 counts as none.
  std::string ColumnStyle(int column) const {
    for (const TColumnStyle& c : columns_)
      if (column >= c.Min && column <= c.Max) return c.Style == "0" ? std::string() : c.Style;
    return {};
  }

  // New rows for the writes above row (all that are left when row is 0).
  std::string RowsBefore(int row) {
    // The inner loop takes all writes of one row, so each new row is one element with its cells in
    // column order. With writes in rows 3, 4 and 5 and a call for row 5, rows 3 and 4 are made and
    // next_ stops at the write for row 5.
    std::string out;
    while (next_ < writes_.size() && (row == 0 || writes_[next_].Row < row)) {
      const int r = writes_[next_].Row;
      out += "<" + prefix_ + "row r=\"" + std::to_string(r) + "\">";
      for (; next_ < writes_.size() && writes_[next_].Row == r; ++next_)
        AppendCellXml(out, prefix_, writes_[next_], ColumnStyle(writes_[next_].Column));
      out += "</" + prefix_ + "row>";
    }
    return out;
  }

  void StartRow(const TXmlTag& tag) {
    const char* r = tag.Attribute("r");
    const int row = r ? ParseIndex(r, kXlsxLastRow) : lastRow_ + 1;
    if (row == 0 || row > kXlsxLastRow) Fail("a row has the number \"" + std::string(r ? r : "") + "\"");
    // The writes are merged in one forward pass, so a row that goes back would miss writes already
    // passed.
    if (row <= lastRow_) Fail("row " + std::to_string(row) + " follows row " + std::to_string(lastRow_));
    lastRow_ = row;
    const std::string before = RowsBefore(row);
    if (!before.empty()) {
      // This has the same offset as the edit FinishRow may make to the row's start tag. Made
      // first, it stays first after the stable sort, so the new rows come out above this one.
      Edits.push_back({tag.Begin, tag.Begin, before});
      rowsInserted_ = true;
    }
    const bool touched = next_ < writes_.size() && writes_[next_].Row == row;
    if (!touched) {
      // A row after new rows must say which it is.
      if (!r && rowsInserted_) AddRefAttribute(tag.Begin, tag.Length, std::to_string(row));
      return;
    }
    row_ = TOpenRow{row, tag.Begin, tag.Length, r != nullptr, {}, {}};
    if (IsTrue(tag.Attribute("customFormat")))
      if (const char* s = tag.Attribute("s")) row_->Style = std::string(s) == "0" ? "" : s;
    lastColumn_ = 0;
  }

  void AddRefAttribute(size_t begin, size_t length, const std::string& value) {
    const size_t at = begin + AttributeInsertPoint(Raw(begin, length));
    Edits.push_back({at, at, " r=\"" + value + "\""});
  }

  void StartCell(const TXmlTag& tag) {
    const char* r = tag.Attribute("r");
    // A cell without a reference takes the column after the previous cell, or column 1 when it is
    // the first.
    int column = lastColumn_ + 1;
    if (r) {
      const auto cell = ParseCellRef(r);
      if (!cell || cell->Row != row_->Row) Fail("row " + std::to_string(row_->Row) + " holds a cell \"" + r + "\"");
      column = cell->Column;
    }
    if (column <= lastColumn_ || column > kXlsxLastColumn)
      Fail("cell " + CellRefText(row_->Row, std::min(column, kXlsxLastColumn)) + " is out of order in its row");
    lastColumn_ = column;
    const char* s = tag.Attribute("s");
    row_->Cells.push_back(
        {column, tag.Begin, tag.Length, 0, r != nullptr, s && std::string_view(s) != "0" ? s : "", false, {}});
    inCell_ = true;
  }

  // Remembers the area only when other cells depend on this one for their formula: "C2:C9" is
  // kept, "C2:C2" is not. Cells that merely use a shared formula carry no ref, so they can be
  // overwritten.
  void NoteFormula(const TXmlTag& tag) {
    TExistingCell& cell = row_->Cells.back();
    cell.Formula = true;
    const char* type = tag.Attribute("t");
    const char* ref = tag.Attribute("ref");
    if (type && ref && (std::string_view(type) == "shared" || std::string_view(type) == "array") &&
        CoversMoreThanOne(ref))
      cell.SharedArea = ref;
  }

  // Merges the row's writes with its cells, both in column order. With cells in A, C and E and
  // writes for B, C and F, A is kept, B goes in before C, C is replaced, E is kept and F goes in
  // before the row's end tag.
  void FinishRow(const TXmlTag& end) {
    const bool selfClosing = end.Length == 0;
    const std::string_view tag = Raw(row_->Begin, row_->TagLength);
    // The row's start tag: without its span hint (the cells may now lie
    // outside it) and with its number when it had none.
    std::string start(tag);
    if (const auto spans = FindAttribute(start, "spans")) start.erase(spans->Begin, spans->End - spans->Begin);
    if (!row_->HasRef) start.insert(AttributeInsertPoint(start), " r=\"" + std::to_string(row_->Row) + "\"");
    std::string closing;
    if (selfClosing) {
      // An empty row was a single self-closing tag: it loses the slash and the blanks before it,
      // and gets an end tag after the new cells.
      size_t cut = start.size() - 2;  // "/>"
      while (cut > 0 &&
             (start[cut - 1] == ' ' || start[cut - 1] == '\t' || start[cut - 1] == '\n' || start[cut - 1] == '\r'))
        --cut;
      start.erase(cut);
      start += ">";
      closing = "</" + std::string(TagQualifiedName(tag)) + ">";
    }
    if (start != tag || selfClosing) Edits.push_back({row_->Begin, row_->Begin + row_->TagLength, start});
    std::string tail;  // cells after the last existing one
    // For a self-closing row this is where the edit of its tag stops, so the two edits touch
    // without overlapping.
    const size_t rowEnd = selfClosing ? row_->Begin + row_->TagLength : end.Begin;
    size_t k = 0;
    // Takes the write at next_ and moves on; the row's style goes before the column's.
    const auto newCell = [&](std::string& out) {
      const TCellWrite& w = writes_[next_++];
      AppendCellXml(out, prefix_, w, row_->Style.empty() ? ColumnStyle(w.Column) : row_->Style);
    };
    for (; next_ < writes_.size() && writes_[next_].Row == row_->Row;) {
      const int column = writes_[next_].Column;
      while (k < row_->Cells.size() && row_->Cells[k].Column < column) KeepCell(row_->Cells[k++]);
      if (k < row_->Cells.size() && row_->Cells[k].Column == column) {
        // ReplaceCell reads the write at next_, so next_ may move only afterwards.
        ReplaceCell(row_->Cells[k++]);
        ++next_;
      } else if (k < row_->Cells.size()) {
        std::string text;
        newCell(text);
        Edits.push_back({row_->Cells[k].Begin, row_->Cells[k].Begin, std::move(text)});
      } else {
        newCell(tail);
      }
    }
    while (k < row_->Cells.size()) KeepCell(row_->Cells[k++]);
    if (!tail.empty() || selfClosing) Edits.push_back({rowEnd, rowEnd, tail + closing});
    row_.reset();
  }

  void KeepCell(const TExistingCell& cell) {
    if (!cell.HasRef) AddRefAttribute(cell.Begin, cell.TagLength, CellRefText(row_->Row, cell.Column));
  }

  // Swaps the whole element, so a formula goes together with its stored result, while the cell's
  // own style is carried over. The position of a removed formula is recorded for the caller, which
  // has to take it out of the calculation chain.
  void ReplaceCell(const TExistingCell& cell) {
    const std::string ref = CellRefText(row_->Row, cell.Column);
    if (!cell.SharedArea.empty())
      Fail("cell " + ref + " holds the formula that the cells " + cell.SharedArea +
           " share, and a value written over it would take it from them");
    if (cell.Formula) Formulas.push_back({row_->Row, cell.Column});
    std::string text;
    AppendCellXml(text, prefix_, writes_[next_], cell.Style);
    Edits.push_back({cell.Begin, cell.End, std::move(text)});
  }

  // Writes still left lie below the last row read, so they become new rows at the end.
  void FinishSheetData(const TXmlTag& end) {
    sheetDataDone_ = true;
    const std::string rows = RowsBefore(0);
    if (rows.empty()) return;
    if (end.Length != 0) {
      Edits.push_back({end.Begin, end.Begin, rows});
      return;
    }
    // <sheetData/>: opened and closed around the new rows.
    const std::string_view tag = Raw(sheetData_->first, sheetData_->second);
    // The last slash in the tag is the one that closes it, so the cut keeps all attributes.
    std::string text(tag.substr(0, tag.rfind('/')));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    text += ">" + rows + "</" + std::string(TagQualifiedName(tag)) + ">";
    Edits.push_back({sheetData_->first, sheetData_->first + sheetData_->second, std::move(text)});
  }

  // Widens the stated area to take in the writes: "B2:D5" with writes at A3 and F9 becomes
  // "A2:F9".
  void EditDimension() {
    const std::string_view tag = Raw(dimension_->first, dimension_->second);
    const auto span = FindAttribute(tag, "ref");
    if (!span || writes_.empty()) return;
    // The writes are sorted by row, so the first and last give the rows; the columns have to be
    // searched for.
    TCellArea area{{writes_.front().Row, writes_.front().Column}, {writes_.back().Row, writes_.front().Column}};
    for (const TCellWrite& w : writes_) {
      area.First.Column = std::min(area.First.Column, w.Column);
      area.Last.Column = std::max(area.Last.Column, w.Column);
    }
    const auto old = ParseAreaRef(tag.substr(span->ValueBegin, span->ValueEnd - span->ValueBegin));
    // "A1" is what an empty sheet says: it adds no cell.
    if (old && !(old->First.Row == 1 && old->First.Column == 1 && old->Last.Row == 1 && old->Last.Column == 1)) {
      area.First = {std::min(area.First.Row, old->First.Row), std::min(area.First.Column, old->First.Column)};
      area.Last = {std::max(area.Last.Row, old->Last.Row), std::max(area.Last.Column, old->Last.Column)};
    }
    const std::string text = AreaRefText(area);
    if (text == tag.substr(span->ValueBegin, span->ValueEnd - span->ValueBegin)) return;
    const size_t at = dimension_->first + span->ValueBegin;
    Edits.push_back({at, dimension_->first + span->ValueEnd, text});
  }

  std::string_view part_;
  const std::vector<TCellWrite>& writes_;
  const std::string& place_;
  size_t next_ = 0;
  int depth_ = 0, lastRow_ = 0, lastColumn_ = 0;
  bool sheetDataDone_ = false, inCell_ = false, rowsInserted_ = false;
  std::optional<std::pair<size_t, size_t>> dimension_, sheetData_;
  std::vector<TColumnStyle> columns_;
  std::string prefix_;
  std::optional<TOpenRow> row_;
};

void AppendNumber(std::string& out, double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

void AppendCellXml(std::string& out, std::string_view prefix, const TCellWrite& write, std::string_view style) {
  out += '<';
  out += prefix;
  out += "c r=\"" + CellRefText(write.Row, write.Column) + "\"";
  if (!style.empty()) {
    out += " s=\"";
    AppendEscaped(out, style, true);
    out += '"';
  }
  // An empty text becomes a blank cell, and an infinite or NaN number, which a value element
  // cannot express, becomes the error #NUM!.
  TXlsxValueKind kind = write.Kind;
  if (kind == TXlsxValueKind::Text && write.Text.empty()) kind = TXlsxValueKind::Blank;
  if (kind == TXlsxValueKind::Number && !std::isfinite(write.Number)) kind = TXlsxValueKind::Error;
  // Serves both the start and the end tag of the value. Number, Boolean and Error share the
  // closing lines after the switch; Blank and Text close the cell themselves.
  const std::string v = std::string(prefix) + "v>";
  switch (kind) {
    case TXlsxValueKind::Blank: out += "/>"; return;
    case TXlsxValueKind::Number:
      out += "><" + v;
      AppendNumber(out, write.Number);
      break;
    case TXlsxValueKind::Boolean: out += " t=\"b\"><" + v + (write.Number != 0 ? "1" : "0"); break;
    case TXlsxValueKind::Error:
      out += " t=\"e\"><" + v;
      AppendEscaped(out, write.Kind == TXlsxValueKind::Error ? write.Text : "#NUM!");
      break;
    case TXlsxValueKind::Text: {
      const std::string& t = write.Text;
      // Without xml:space a reader may drop blanks at either end. The casts are needed because
      // isspace is undefined for the negative values that UTF-8 bytes can have as char.
      const bool preserve = !t.empty() && (std::isspace(static_cast<unsigned char>(t.front())) ||
                                           std::isspace(static_cast<unsigned char>(t.back())));
      out += " t=\"inlineStr\"><";
      out += prefix;
      out += "is><";
      out += prefix;
      out += preserve ? "t xml:space=\"preserve\">" : "t>";
      AppendEscaped(out, t);
      out += "</";
      out += prefix;
      out += "t></";
      out += prefix;
      out += "is></";
      out += prefix;
      out += "c>";
      return;
    }
  }
  out += "</" + v + "</";
  out += prefix;
  out += "c>";
}

TSplicedSheet SpliceSheet(std::string_view part, const std::vector<TCellWrite>& writes, const std::string& fileName,
                          const std::string& partName, const std::string& sheetName) {
  const std::string place = "The workbook \"" + fileName + "\", sheet \"" + sheetName + "\" (" + partName + "): ";
  TSheetHandler handler(part, writes, place);
  ScanXml(part, fileName, partName, handler);
  // Adds the dimension edit last, although the dimension normally lies before the rows, so the
  // edits are not yet in the part's order.
  handler.Finish();
  // In the part's order; edits at one place keep the order they were made in.
  std::stable_sort(handler.Edits.begin(), handler.Edits.end(),
                   [](const TEdit& a, const TEdit& b) { return a.Begin < b.Begin; });
  size_t extra = 0;
  for (const TEdit& e : handler.Edits) extra += e.Text.size();
  TSplicedSheet result;
  result.Data.reserve(part.size() + extra);
  // The first byte of the part not yet copied. Each turn copies the bytes up to the next edit,
  // adds its text and skips the range it replaces.
  size_t at = 0;
  for (const TEdit& e : handler.Edits) {
    result.Data.append(part.substr(at, e.Begin - at));
    result.Data += e.Text;
    at = e.End;
  }
  result.Data.append(part.substr(at));
  result.FormulasOverwritten = std::move(handler.Formulas);
  return result;
}

}  // namespace nuv2xls
