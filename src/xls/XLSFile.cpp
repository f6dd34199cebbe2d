/*
 * Loads a workbook stream out of an OLE container, gives 1-based access to its sheets, names,
 * cells and comments, and writes it back into a new container. A workbook has to be created before
 * loading, and loading also keeps an image of the container, which each later save starts from.
 * Cell and comment calls go through the selected sheet, whose number is checked when it is used.
 * Sheets may still be held as read, so a cell call can be what parses them, and errors in the
 * file's contents can surface then.
 */
#include "xls/XLSFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "xls/ByteStream.h"
#include "xls/DamageContext.h"
#include "xls/Ole2File.h"
#include "xls/WorkbookError.h"
#include "xls/Worksheet.h"

namespace nuv2xls {

namespace {

// Callers pass the 0-based index, so a request for item 0 of a 1-based list is reported as -1.
[[noreturn]] void ThrowListIndex(int index) {
  throw EXlsFileError("List index out of bounds (" + std::to_string(index) + ")");
}

std::unique_ptr<TFileStream> OpenForReading(const std::string& fileName) {
  try {
    return std::make_unique<TFileStream>(fileName, TFileStream::TMode::Read);
  } catch (const EStreamError&) {
    throw EXlsFileError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  }
}

}  // namespace

// The rethrow happens inside the handler, while the caught exception is still the current one.
// fileName_ must already be set when the action runs.
template <class TAction>
void TXLSFile::NamingTheFile(const TAction& action) {
  try {
    action();
  } catch (...) {
    RethrowNamingTheFile(fileName_);
  }
}

TWorkbook& TXLSFile::Workbook() const {
  if (!workbook_) throw EXlsWorkbookError(WorkbookMessages::SectionNotLoaded);
  return *workbook_;
}

void TXLSFile::CreateWorkbook() { workbook_ = std::make_unique<TWorkbook>(); }
void TXLSFile::ReleaseWorkbook() { workbook_.reset(); }

void TXLSFile::LoadFromFile(const std::string& fileName) {
  // Fetched first, so that a call before CreateWorkbook fails without opening the file or changing
  // fileName_.
  TWorkbook& workbook = Workbook();
  std::unique_ptr<TFileStream> file = OpenForReading(fileName);
  TMemoryStream image;
  fileName_ = fileName;
  NamingTheFile([&] {
    TOle2File container(*file, fileName);
    container.OpenNamedStream(kWorkbookStreamName);
    workbook.ReadWorkbook(container);
    // The image keeps every other stream of the template; its workbook
    // stream is written anew at each save.
    container.StartRewrite(image, kWorkbookStreamName);
    container.Close();
  });
  // Reached only when reading and copying both succeeded; a failed load leaves the previous image,
  // active sheet and modified flag in place.
  containerImage_ = image.TakeBytes();
  activeSheet_ = workbook.ActiveSheet() + 1;
  modified_ = false;
}

void TXLSFile::WriteTo(TByteStream& destination) {
  TWorkbook& workbook = Workbook();
  // The image is lent to the container for the save, not copied, and taken
  // back afterwards, whatever happens: each save starts from it.
  TMemoryStream source(std::move(containerImage_));
  // Declared after source, so it is destroyed before it: the bytes return to containerImage_ on a
  // normal exit and on an exception alike.
  struct TGiveBack {
    TMemoryStream& source;
    std::vector<uint8_t>& image;
    ~TGiveBack() { image = source.TakeBytes(); }
  } giveBack{source, containerImage_};
  // The container may begin anywhere in the destination, so the check afterwards seeks back to
  // this position instead of to 0.
  const std::uint64_t start = destination.Position();
  std::vector<TOle2Directory> entries;
  std::uint64_t written = 0;
  {
    TOle2File container(source);
    entries = container.DirectoryEntries();
    container.StartRewrite(destination, kWorkbookStreamName);
    workbook.WriteWorkbook(container);
    // Taken before Close, while the workbook stream is still the one being written; the check
    // compares this length.
    written = container.StreamPosition();
    container.Close();
  }
  CheckWrittenContainer(destination, start, entries, written);
}

// The container written must read back: the same entries, and the workbook
// stream with the bytes written (padded to the mini-stream cutoff).
void TXLSFile::CheckWrittenContainer(TByteStream& destination, std::uint64_t start,
                                     const std::vector<TOle2Directory>& entries, std::uint64_t written) {
  destination.Seek(start);
  TOle2File container(destination);
  const std::vector<TOle2Directory> back = container.DirectoryEntries();
  bool same = back.size() == entries.size();
  // Entries are compared in order, and the size test above keeps entries[i] in range.
  for (size_t i = 0; same && i < back.size(); ++i)
    same = back[i].Name() == entries[i].Name() && back[i].Type() == entries[i].Type();
  if (same) {
    container.OpenNamedStream(kWorkbookStreamName);
    // A stream of 3000 bytes must read back as 4096, while one of 10000 must read back as exactly
    // 10000.
    same = container.StreamSize() == std::max<std::uint64_t>(written, 4096);
  }
  if (!same) throw EOle2Error(std::string(ole2msg::kNewStreamIo) + ": the written file does not read back");
}

void TXLSFile::SaveToFile(const std::string& fileName) {
  std::error_code ec;
  // An existing file is never overwritten. With ec passed, a failed lookup counts as not existing
  // and is left for the creation below to report.
  if (std::filesystem::exists(fileName, ec))
    throw EXlsFileError("Can't write to file \"" + fileName + "\". Check it is not in use by another user");
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, TFileStream::TMode::Create);
  } catch (const EStreamError&) {
    throw EXlsFileError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  }
  try {
    WriteTo(*file);
    file->Flush();
    file.reset();
  } catch (...) {
    // The file is closed before it is removed, since Windows refuses to delete a file that is
    // open. A failed save thus leaves no partial file behind.
    file.reset();
    std::remove(fileName.c_str());
    throw;
  }
}

TSheet& TXLSFile::ActiveSheetSection() const {
  TWorkbook& workbook = Workbook();
  // Told apart from a bad index, because with no sheets every selection would fail.
  if (workbook.SheetCount() == 0)
    throw EXlsFileError("List index out of bounds (" + std::to_string(activeSheet_ - 1) +
                        "): the workbook has no sheet sections, only its globals");
  if (activeSheet_ < 1 || static_cast<size_t>(activeSheet_) > workbook.SheetCount()) ThrowListIndex(activeSheet_ - 1);
  return workbook.Sheet(static_cast<size_t>(activeSheet_ - 1));
}

const TNameRecord& TXLSFile::NameRecord(int index) const {
  const TNameRecordList& names = Workbook().Globals().Names();
  if (index < 1 || static_cast<size_t>(index) > names.Count()) ThrowListIndex(index - 1);
  return *names.NameAt(static_cast<size_t>(index - 1));
}

int TXLSFile::DefinedNameCount() { return static_cast<int>(Workbook().Globals().Names().Count()); }
std::u16string TXLSFile::DefinedNameText(int index) { return NameRecord(index).NameText(); }
// The name layer answers 0-based with -1 for none, which becomes 0 here.
int TXLSFile::DefinedNameFirstRow(int index) { return NameRecord(index).TopRow() + 1; }
int TXLSFile::DefinedNameLastRow(int index) { return NameRecord(index).BottomRow() + 1; }
int TXLSFile::DefinedNameFirstColumn(int index) { return NameRecord(index).LeftColumn() + 1; }
int TXLSFile::DefinedNameLastColumn(int index) { return NameRecord(index).RightColumn() + 1; }
int TXLSFile::DefinedNameSheet(int index) { return NameRecord(index).RefSheet(Workbook().Globals().References()) + 1; }

// Values go to worksheets only; the cell keeps its format.
void TXLSFile::PutCellValue(int row, int column, const TVariant& value) {
  TSheet& sheet = ActiveSheetSection();
  if (sheet.Kind() != TSheetKind::Worksheet) return;
  auto& worksheet = static_cast<TWorkSheet&>(sheet);
  // Taking the row apart reads file contents, so it runs here first, where a failure gets the
  // file's name. The call below then finds the row ready, and errors from the assignment itself
  // pass through unchanged.
  NamingTheFile([&] { worksheet.CellsWithRow(row - 1); });
  worksheet.CellsWithRow(row - 1).CellRows.AssignCellValue(row - 1, column - 1, value, -1, {},
                                                           Workbook().Globals().Uses1904Dates());
  modified_ = true;
}

std::u16string TXLSFile::CellCommentText(int row, int column) {
  TSheet& sheet = ActiveSheetSection();
  if (sheet.Kind() != TSheetKind::Worksheet) return {};
  // Checked before the cast below, which would turn a negative row into a huge index.
  if (row < 1) ThrowListIndex(row - 1);
  auto& worksheet = static_cast<TWorkSheet&>(sheet);
  // Notes() would parse the sheet by itself, but a failure there would not carry the file's name.
  NamingTheFile([&] { worksheet.EnsureParsed(); });
  const TSheetNotes::TNote* note = worksheet.Notes().Find(static_cast<size_t>(row - 1), column - 1);
  return note ? CommentText(note->Atom) : std::u16string();
}

// Answers an empty string, not an exception, when there is no workbook or no such sheet.
std::u16string TXLSFile::SheetName(int sheet) {
  TWorkbook* workbook = Workbook(std::nothrow);
  if (!workbook || sheet < 1 || static_cast<size_t>(sheet) > workbook->Globals().BoundSheetCount()) return {};
  return workbook->Globals().SheetName(static_cast<size_t>(sheet - 1));
}

std::vector<TFilledCell> TXLSFile::FilledCells(int firstRow, int firstColumn, int lastColumn) {
  TSheet& sheet = ActiveSheetSection();
  std::vector<TFilledCell> filled;
  if (sheet.Kind() != TSheetKind::Worksheet) return filled;
  TCellList& rows = static_cast<TWorkSheet&>(sheet).Cells().CellRows;
  constexpr int kLastColumn = 256;
  TRTFRunList runs;
  for (int r = std::max(firstRow, 1) - 1; r < static_cast<int>(rows.Count()); ++r) {
    if (!rows.HasCells(r)) continue;
    // The 1-based inclusive lastColumn serves as the 0-based exclusive bound: columns 2 to 4 give
    // c = 1, 2, 3. Bounds of 0 and 300 are cut to c = 0 to 255.
    for (int c = std::max(firstColumn, 1) - 1; c < std::min(lastColumn, kLastColumn); ++c) {
      const TVariant value = rows.GetCellValue(r, c, runs).Value;
      if (value.IsEmpty() || value.IsNull() || value.IsEmptyText()) continue;
      filled.push_back({r + 1, c + 1, value.ToWide()});
    }
  }
  return filled;
}

}  // namespace nuv2xls
