/*
 * Works on an .xlsx package through a loaded, unchanging TBook and a list of pending cell writes.
 * The order is CreateWorkbook, LoadFromFile, then reads and PutCellValue on the active sheet, and
 * SaveToFile at the end. PutCellValue only queues; Changes turns the queue into replaced parts
 * when saving, and the package writes them to a new file. Reads go to the package as loaded, so
 * they do not show queued values. Sheets and names are numbered from 1, and 0 stands for no sheet.
 */
#include "xlsx/XLSXFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Encoding.h"
#include "xlsx/CalcChain.h"
#include "xlsx/Relationships.h"
#include "xlsx/SheetValues.h"
#include "xlsx/XlsxError.h"
#include "xlsx/XmlScanner.h"

namespace nuv2xls {

namespace {

// Takes a 0-based index, so callers subtract 1: sheet 4 of 3 is reported as 3.
[[noreturn]] void ThrowListIndex(int index) {
  throw EXlsxError("List index out of bounds (" + std::to_string(index) + ")");
}

// Boolean is tested before the numbers, so it is written as a Boolean whatever IsNumeric says of
// it. A value of none of these kinds stays Blank, which empties the cell. Error values are all
// written as #N/A.
TCellWrite WriteOf(int row, int column, const TVariant& value) {
  TCellWrite write;
  write.Row = row;
  write.Column = column;
  if (value.IsTextKind()) {
    write.Text = value.Kind() == TVarKind::Text ? value.AsText() : Utf16ToUtf8(value.ToWide());
    write.Kind = write.Text.empty() ? TXlsxValueKind::Blank : TXlsxValueKind::Text;
  } else if (value.Kind() == TVarKind::Boolean) {
    write.Kind = TXlsxValueKind::Boolean;
    write.Number = value.AsBool() ? 1 : 0;
  } else if (value.IsNumeric()) {
    write.Kind = TXlsxValueKind::Number;
    write.Number = value.ToDouble();
  } else if (value.Kind() == TVarKind::Error) {
    write.Kind = TXlsxValueKind::Error;
    write.Text = "#N/A";
  }
  return write;
}

// Sorted by place; of two writes to one cell the later one stays.
std::vector<TCellWrite> InPlaceOrder(std::vector<TCellWrite> writes) {
  // The sort must be stable, so that writes to one cell stay in the order they were made. B2=1,
  // A1=5, B2=7 sorts to A1=5, B2=1, B2=7, and the loop below leaves A1=5 and B2=7. SpliceSheet
  // relies on this order and on there being one write per cell.
  std::stable_sort(writes.begin(), writes.end(), [](const TCellWrite& a, const TCellWrite& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
  });
  std::vector<TCellWrite> unique;
  unique.reserve(writes.size());
  for (TCellWrite& w : writes) {
    if (!unique.empty() && unique.back().Row == w.Row && unique.back().Column == w.Column)
      unique.back() = std::move(w);
    else
      unique.push_back(std::move(w));
  }
  return unique;
}

// <Override PartName="/xl/calcChain.xml" .../> in [Content_Types].xml.
class TOverrideFinder final : public TXmlHandler {
 public:
  // Content types name parts with a leading slash. Both sides are folded, so a difference in
  // letter case does not hide the entry.
  explicit TOverrideFinder(std::string partName) : partName_(FoldPartName("/" + partName)) {}
  std::optional<std::pair<size_t, size_t>> Found;
  void Start(const TXmlTag& tag) override {
    if (!tag.Is("Override", kContentTypesNs)) return;
    const char* name = tag.Attribute("PartName");
    if (name && FoldPartName(name) == partName_) {
      Found = {tag.Begin, tag.Length};
      open_ = true;
    }
  }
  void End(const TXmlTag& tag) override {
    // With a separate end tag the range is stretched to take it in; a self-closing element ends
    // with Length 0, and its start tag is already the whole.
    if (open_ && tag.Length != 0) Found->second = tag.Begin + tag.Length - Found->first;
    open_ = false;
  }

 private:
  std::string partName_;
  bool open_ = false;
};

// Follows the package's own relationships to the workbook part. It returns the name of the package
// entry, not the target as written, because Changes uses that name as a key for the replaced part.
std::string MainPartName(const TZipPackage& package) {
  const TRelationships rels = ReadRelationships(package, "");
  const TRelationship* main = rels.ByType("officeDocument");
  if (!main || main->Target.empty() || !package.Has(main->Target))
    throw EXlsxError("The workbook \"" + package.FileName() +
                     "\" is not a readable package: it has no workbook part (_rels/.rels names none)");
  return package.EntryName(*package.Find(main->Target));
}

// Parts the report carries as they are may not bring a DTD (entity bombs,
// external entities) to the readers of the report either: the prolog of
// every XML part is read, up to its root element.
void CheckPartPrologs(const TZipPackage& package) {
  constexpr size_t kPrologBytes = 64 * 1024;
  for (size_t i = 0; i < package.EntryCount(); ++i) {
    const std::string& name = package.EntryName(i);
    const std::string_view lower = name;
    if (!(lower.ends_with(".xml") || lower.ends_with(".rels") || lower.ends_with(".vml") || lower.ends_with(".XML")))
      continue;
    const std::string head = package.ReadHead(i, kPrologBytes);
    // A head shorter than the limit is the whole part; one of the full 65536 bytes may have been
    // cut, and is passed as incomplete.
    CheckXmlProlog(head, head.size() < kPrologBytes, package.FileName(), name);
  }
}

}  // namespace

// A zip file starts with PK 3 4, or with PK 5 6 when the archive is empty. A file that cannot be
// opened or has fewer than four bytes gives false, so WorkbookFormatOf takes it for .xls.
bool IsZipPackageFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  char head[4] = {};
  if (!file.read(head, 4)) return false;
  return head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

TXLSXFile::TBook& TXLSXFile::Book() const {
  if (!book_) throw EXlsxError("The workbook has not been loaded");
  return *book_;
}

void TXLSXFile::CreateWorkbook() { created_ = true; }

// Drops the queued writes with the book; CreateWorkbook is needed again before the next load.
void TXLSXFile::ReleaseWorkbook() {
  book_.reset();
  created_ = false;
}

// Builds the new book in a local and moves it into book_ only at the end, so a load that throws
// leaves the earlier book in place.
void TXLSXFile::LoadFromFile(const std::string& fileName) {
  if (!created_) throw EXlsxError("The workbook has not been created");
  {
    // Opened only to report the system's reason when the file cannot be read; the block closes it
    // again before the package opens the file.
    std::ifstream probe(fileName, std::ios::binary);
    if (!probe) throw EXlsxError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  }
  auto book = std::make_unique<TBook>();
  book->Package = std::make_unique<TZipPackage>(fileName, limits_);
  CheckPartPrologs(*book->Package);
  book->Workbook = std::make_unique<TWorkbookPart>(*book->Package, MainPartName(*book->Package));
  const std::vector<TXlsxSheet>& sheets = book->Workbook->Sheets();
  // References and ReferenceSheets get one entry per name, even for a name that is not a plain
  // reference or whose sheet is not found. One index thus serves all three lists. An exact match
  // of the sheet name is tried before one that ignores case.
  for (const TXlsxDefinedName& name : book->Workbook->Names()) {
    std::optional<TNameReference> reference = ParseNameReference(name.Text);
    int sheet = 0;
    if (reference) {
      for (size_t i = 0; i < sheets.size() && sheet == 0; ++i)
        if (sheets[i].Name == reference->Sheet) sheet = static_cast<int>(i) + 1;
      // Sheet names are unique regardless of letter case.
      for (size_t i = 0; i < sheets.size() && sheet == 0; ++i)
        if (FoldPartName(sheets[i].Name) == FoldPartName(reference->Sheet)) sheet = static_cast<int>(i) + 1;
      if (sheet == 0) reference.reset();
    }
    book->References.push_back(std::move(reference));
    book->ReferenceSheets.push_back(sheet);
  }
  activeSheet_ = book->Workbook->ActiveSheet();
  book_ = std::move(book);
  modified_ = false;
}

int TXLSXFile::SheetCount() const { return static_cast<int>(Book().Workbook->Sheets().size()); }

// A sheet without a part counts as Other, whatever its relationship says.
TXlsxSheetKind TXLSXFile::SheetKind(int sheet) const {
  const auto& sheets = Book().Workbook->Sheets();
  if (sheet < 1 || static_cast<size_t>(sheet) > sheets.size()) ThrowListIndex(sheet - 1);
  return sheets[static_cast<size_t>(sheet - 1)].PartName.empty() ? TXlsxSheetKind::Other
                                                                 : sheets[static_cast<size_t>(sheet - 1)].Kind;
}

const TZipPackage& TXLSXFile::Package() const { return *Book().Package; }
const std::vector<TXlsxDefinedName>& TXLSXFile::Names() const { return Book().Workbook->Names(); }

// Returns the active sheet in every case, never null; the flag tells whether it is a worksheet
// whose part is in the package. An active sheet outside the list throws.
const TXlsxSheet& TXLSXFile::ActiveWorksheetOrNull(bool& worksheet) const {
  const auto& sheets = Book().Workbook->Sheets();
  if (activeSheet_ < 1 || static_cast<size_t>(activeSheet_) > sheets.size()) ThrowListIndex(activeSheet_ - 1);
  const TXlsxSheet& sheet = sheets[static_cast<size_t>(activeSheet_ - 1)];
  worksheet = sheet.Kind == TXlsxSheetKind::Worksheet && !sheet.PartName.empty() && Book().Package->Has(sheet.PartName);
  return sheet;
}

// On a sheet that is not a worksheet the write is dropped without an error, before row and column
// are checked. The messages give 0-based numbers, so row 0 is reported as -1.
void TXLSXFile::PutCellValue(int row, int column, const TVariant& value) {
  bool worksheet = false;
  ActiveWorksheetOrNull(worksheet);
  if (!worksheet) return;
  if (row < 1 || row > kXlsxLastRow) throw EXlsxError("Invalid Row (" + std::to_string(row - 1) + ")");
  if (column < 1 || column > kXlsxLastColumn) throw EXlsxError("Invalid Column (" + std::to_string(column - 1) + ")");
  Book().Writes[activeSheet_].push_back(WriteOf(row, column, value));
  modified_ = true;
}

// Reads a sheet's notes at the first request and keeps them. An empty result is kept too, so a
// sheet without notes is not read again.
const TSheetComments& TXLSXFile::Comments(int sheet) {
  TBook& book = Book();
  auto at = book.Comments.find(sheet);
  if (at != book.Comments.end()) return at->second;
  const auto& sheets = book.Workbook->Sheets();
  TSheetComments comments;
  if (sheet >= 1 && static_cast<size_t>(sheet) <= sheets.size() &&
      !sheets[static_cast<size_t>(sheet - 1)].PartName.empty())
    comments = TSheetComments(*book.Package, sheets[static_cast<size_t>(sheet - 1)].PartName);
  return book.Comments.emplace(sheet, std::move(comments)).first->second;
}

std::u16string TXLSXFile::CellCommentText(int row, int column) {
  bool worksheet = false;
  ActiveWorksheetOrNull(worksheet);
  if (!worksheet) return {};
  if (row < 1) ThrowListIndex(row - 1);
  return Utf8ToUtf16(Comments(activeSheet_).Text(row, column));
}

// A number outside the list gives an empty name, where SheetKind throws.
std::u16string TXLSXFile::SheetName(int sheet) {
  const auto& sheets = Book().Workbook->Sheets();
  if (sheet < 1 || static_cast<size_t>(sheet) > sheets.size()) return {};
  return Utf8ToUtf16(sheets[static_cast<size_t>(sheet - 1)].Name);
}

std::vector<TFilledCell> TXLSXFile::FilledCells(int firstRow, int firstColumn, int lastColumn) {
  bool worksheet = false;
  const TXlsxSheet& sheet = ActiveWorksheetOrNull(worksheet);
  if (!worksheet) return {};
  return ReadFilledCells(*Book().Package, Book().Workbook->PartName(), sheet.PartName, firstRow, firstColumn,
                         lastColumn);
}

void TXLSXFile::CheckNameIndex(int index) const {
  if (index < 1 || static_cast<size_t>(index) > Book().References.size()) ThrowListIndex(index - 1);
}

// Null for a name that refers to no area on a known sheet; the row and column getters below turn
// that into 0.
const TNameReference* TXLSXFile::Reference(int index) const {
  CheckNameIndex(index);
  const auto& reference = Book().References[static_cast<size_t>(index - 1)];
  return reference ? &*reference : nullptr;
}

int TXLSXFile::DefinedNameCount() { return static_cast<int>(Book().References.size()); }

std::u16string TXLSXFile::DefinedNameText(int index) {
  CheckNameIndex(index);
  return Utf8ToUtf16(Book().Workbook->Names()[static_cast<size_t>(index - 1)].Name);
}

int TXLSXFile::DefinedNameFirstRow(int index) {
  const TNameReference* r = Reference(index);
  return r ? r->Area.First.Row : 0;
}
int TXLSXFile::DefinedNameLastRow(int index) {
  const TNameReference* r = Reference(index);
  return r ? r->Area.Last.Row : 0;
}
int TXLSXFile::DefinedNameFirstColumn(int index) {
  const TNameReference* r = Reference(index);
  return r ? r->Area.First.Column : 0;
}
int TXLSXFile::DefinedNameLastColumn(int index) {
  const TNameReference* r = Reference(index);
  return r ? r->Area.Last.Column : 0;
}
int TXLSXFile::DefinedNameSheet(int index) {
  CheckNameIndex(index);
  return Book().ReferenceSheets[static_cast<size_t>(index - 1)];
}

// The parts a save replaces: each sheet with cells set, spliced; the workbook
// part set to recalculate on open; the calculation chain without the cells
// whose formulas became values (dropped, with its relationship and content
// type, when none is left).
TPartChanges TXLSXFile::Changes() const {
  TPartChanges changes;
  const TBook& book = Book();
  // With no cell written there are no changes at all, not even the setting to recalculate.
  if (!modified_) return changes;
  const TZipPackage& package = *book.Package;
  const auto& sheets = book.Workbook->Sheets();
  TChainCells overwritten;
  for (const auto& [sheet, writes] : book.Writes) {
    // PutCellValue queues only for sheets that passed ActiveWorksheetOrNull, so the index is in
    // range and Find has an entry to give.
    const TXlsxSheet& s = sheets[static_cast<size_t>(sheet - 1)];
    const std::string partName = package.EntryName(*package.Find(s.PartName));
    TSplicedSheet spliced =
        SpliceSheet(package.Read(partName), InPlaceOrder(writes), package.FileName(), partName, s.Name);
    // The calculation chain names a sheet by its sheetId, not by its tab position, so that is what
    // is collected.
    for (const TCellPos& cell : spliced.FormulasOverwritten)
      overwritten.insert({s.SheetId, CellRefText(cell.Row, cell.Column)});
    changes[partName] = std::move(spliced.Data);
  }
  changes[book.Workbook->PartName()] = book.Workbook->WithFullCalcOnLoad();
  if (overwritten.empty()) return changes;
  const TRelationships rels = ReadRelationships(package, book.Workbook->PartName());
  const TRelationship* chain = rels.ByType("calcChain");
  if (!chain || chain->Target.empty() || !package.Has(chain->Target)) return changes;
  const std::string chainPart = package.EntryName(*package.Find(chain->Target));
  std::optional<std::string> kept =
      CalcChainWithout(package.Read(chainPart), overwritten, package.FileName(), chainPart);
  if (kept) {
    changes[chainPart] = std::move(*kept);
    return changes;
  }
  // A null value marks the part for removal. Its relationship and content type have to go as well,
  // or they would point to a part that is gone.
  changes[chainPart] = std::nullopt;
  changes[rels.PartName] = WithoutElement(rels.Data, chain->Begin, chain->Length);
  const std::string typesPart = "[Content_Types].xml";
  if (package.Has(typesPart)) {
    const std::string types = package.Read(typesPart);
    TOverrideFinder finder(chainPart);
    ScanXml(types, package.FileName(), typesPart, finder);
    if (finder.Found)
      changes[package.EntryName(*package.Find(typesPart))] =
          WithoutElement(types, finder.Found->first, finder.Found->second);
  }
  return changes;
}

// Refuses to overwrite, so the removal after a failed write takes away only the partial file of
// this call. Changes runs before the try block, so an error while splicing creates no file. The
// queue is kept, and a second save under another name writes the same cells.
void TXLSXFile::SaveToFile(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec))
    throw EXlsxError("Can't write to file \"" + fileName + "\". Check it is not in use by another user");
  const TPartChanges changes = Changes();
  try {
    Book().Package->Write(fileName, changes);
  } catch (...) {
    std::filesystem::remove(fileName, ec);
    throw;
  }
}

}  // namespace nuv2xls
