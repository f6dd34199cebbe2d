// info FILE: what the report builder sees of a workbook through the facade:
// the sheets, the active sheet, every defined name with its bounds and sheet,
// and every comment with its cell. All positions 1-based.
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "platform/Encoding.h"
#include "xls/Worksheet.h"
#include "xls/XLSFile.h"
#include "xlsx/XLSXFile.h"

namespace nuv2xls::tool {

namespace {

const char* KindText(TSheetKind kind) {
  switch (kind) {
    case TSheetKind::Worksheet: return "worksheet";
    case TSheetKind::Chart: return "chart";
    default: return "other";
  }
}

// Any value but 1 and 2 reads as visible, so 0 and an unexpected 3 print alike.
const char* VisibilityText(unsigned visibility) {
  switch (visibility) {
    case 1: return "hidden";
    case 2: return "very hidden";
    default: return "visible";
  }
}

std::string Number(std::int64_t value) { return std::to_string(value); }

// ListAll picks this overload or the TXLSXFile one by the type of its facade. This one goes below
// the facade to the workbook, whose sheets count from 0, hence the + 1 for the printed index.
void ListSheets(TXLSFile& file, TToolOutput& output) {
  const TWorkbook& workbook = file.Workbook();
  for (size_t i = 0; i < workbook.SheetCount(); ++i) {
    const std::int64_t index = static_cast<std::int64_t>(i) + 1;
    // The workbook may hold more sheets than its globals have bound-sheet entries. With 3 sheets
    // and 2 entries, the third is still listed, but with an empty name, and SheetName is not asked
    // for an entry that does not exist.
    const std::string name =
        i < workbook.Globals().BoundSheetCount() ? Utf16ToUtf8(workbook.Globals().SheetName(i)) : "";
    const char* kind = KindText(workbook.Sheet(i).Kind());
    // Empty here means that there is no entry to read the visibility from, which is different from
    // "visible".
    const char* visibility =
        i < workbook.Globals().BoundSheetCount() ? VisibilityText(workbook.Globals().BoundSheet(i)->Visibility()) : "";
    // The fields carry the name as it is, while the tab-separated line passes it through
    // Printable. Both forms hold the same values in the same order, so a new column belongs in
    // both.
    output.Row({{"item", "sheet"}, {"index", index}, {"name", name}, {"kind", kind}, {"visibility", visibility}},
               "sheet\t" + Number(index) + "\t" + Printable(name) + "\t" + kind + "\t" + visibility);
  }
  // ActiveSheet already counts from 1, so nothing is added.
  output.Row({{"item", "active"}, {"sheet", static_cast<std::int64_t>(file.ActiveSheet())}},
             "active\t" + Number(file.ActiveSheet()));
}

// Needs nothing beyond the common facade type, so one function serves both formats, unlike the
// sheets and comments.
void ListNames(TExcelFile& file, TToolOutput& output) {
  for (int i = 1; i <= file.DefinedNameCount(); ++i) {
    const std::string text = Utf16ToUtf8(file.DefinedNameText(i));
    const std::int64_t sheet = file.DefinedNameSheet(i), firstRow = file.DefinedNameFirstRow(i),
                       lastRow = file.DefinedNameLastRow(i), firstColumn = file.DefinedNameFirstColumn(i),
                       lastColumn = file.DefinedNameLastColumn(i);
    output.Row({{"item", "name"},
                {"index", static_cast<std::int64_t>(i)},
                {"text", text},
                {"sheet", sheet},
                {"first_row", firstRow},
                {"last_row", lastRow},
                {"first_column", firstColumn},
                {"last_column", lastColumn}},
               "name\t" + Number(i) + "\t" + Printable(text) + "\t" + Number(sheet) + "\t" + Number(firstRow) + "\t" +
                   Number(lastRow) + "\t" + Number(firstColumn) + "\t" + Number(lastColumn));
  }
}

// Comments in sheet order, each sheet's by row and column, read through the
// facade's own CellCommentText.
void ListComments(TXLSFile& file, TToolOutput& output) {
  TWorkbook& workbook = file.Workbook();
  // The loop moves the facade's selection from sheet to sheet, so the active sheet is kept here
  // and selected again at the end. When a read throws in between, the selection stays moved, but
  // ListAll then releases the workbook.
  const int active = file.ActiveSheet();
  for (size_t i = 0; i < workbook.SheetCount(); ++i) {
    // The cast to TWorkSheet below relies on this check.
    if (workbook.Sheet(i).Kind() != TSheetKind::Worksheet) continue;
    const std::int64_t sheet = static_cast<std::int64_t>(i) + 1;
    // CellCommentText takes only a row and a column and looks on the selected sheet, so the
    // selection has to come before the notes are visited.
    file.SelectSheet(static_cast<int>(sheet));
    static_cast<const TWorkSheet&>(workbook.Sheet(i)).Notes().ForEach([&](const TSheetNotes::TNote& note) {
      // Note records count from 0 and the facade from 1: a record at row 4, column 1 is read and
      // printed as row 5, column 2.
      const std::int64_t row = note.Record->Row() + 1, column = note.Record->Column() + 1;
      const std::string text = Utf16ToUtf8(file.CellCommentText(static_cast<int>(row), static_cast<int>(column)));
      output.Row({{"item", "comment"}, {"sheet", sheet}, {"row", row}, {"column", column}, {"text", text}},
                 "comment\t" + Number(sheet) + "\t" + Number(row) + "\t" + Number(column) + "\t" + Printable(text));
    });
  }
  file.SelectSheet(active);
}

const char* KindText(TXlsxSheetKind kind) {
  switch (kind) {
    case TXlsxSheetKind::Worksheet: return "worksheet";
    case TXlsxSheetKind::Chartsheet: return "chart";
    default: return "other";
  }
}

// The facade gives everything needed here, already counted from 1. No visibility is reported for
// this format, so a sheet line has four columns after the word "sheet" replaced by three: index,
// name and kind.
void ListSheets(TXLSXFile& file, TToolOutput& output) {
  for (int index = 1; index <= file.SheetCount(); ++index) {
    const std::string name = Utf16ToUtf8(file.SheetName(index));
    const char* kind = KindText(file.SheetKind(index));
    output.Row({{"item", "sheet"}, {"index", std::int64_t{index}}, {"name", name}, {"kind", kind}},
               "sheet\t" + Number(index) + "\t" + Printable(name) + "\t" + kind);
  }
  output.Row({{"item", "active"}, {"sheet", static_cast<std::int64_t>(file.ActiveSheet())}},
             "active\t" + Number(file.ActiveSheet()));
}

// Comments are fetched by sheet number, so the selection is never touched and needs no restoring.
// The key of each entry is a row and column pair, printed without a shift.
void ListComments(TXLSXFile& file, TToolOutput& output) {
  for (int sheet = 1; sheet <= file.SheetCount(); ++sheet) {
    if (file.SheetKind(sheet) != TXlsxSheetKind::Worksheet) continue;
    for (const auto& [cell, text] : file.Comments(sheet).All())
      output.Row({{"item", "comment"},
                  {"sheet", std::int64_t{sheet}},
                  {"row", std::int64_t{cell.first}},
                  {"column", std::int64_t{cell.second}},
                  {"text", text}},
                 "comment\t" + Number(sheet) + "\t" + Number(cell.first) + "\t" + Number(cell.second) + "\t" +
                     Printable(text));
  }
}

// Works for any facade that has ListSheets and ListComments overloads and converts to TExcelFile
// for ListNames. The order of the three calls is the order of the output.
template <typename TFacade>
void ListAll(const std::string& fileName, TToolOutput& output) {
  TFacade file;
  file.CreateWorkbook();
  try {
    file.LoadFromFile(fileName);
    ListSheets(file, output);
    ListNames(file, output);
    ListComments(file, output);
  } catch (...) {
    // The workbook is released on both ways out; the rethrow keeps the original exception for the
    // caller.
    file.ReleaseWorkbook();
    throw;
  }
  file.ReleaseWorkbook();
}

}  // namespace

int RunInfo(const TArgs& args, TToolOutput& output) {
  if (args.size() != 1) throw std::invalid_argument("usage: info FILE");
  // The format is the file's content's, whatever its name says.
  const std::string fileName(args[0]);
  // Whatever is not a zip package goes to the TXLSFile reader, so a file of neither format has no
  // branch of its own here and is left to that reader's LoadFromFile.
  if (IsZipPackageFile(fileName))
    ListAll<TXLSXFile>(fileName, output);
  else
    ListAll<TXLSFile>(fileName, output);
  return 0;
}

}  // namespace nuv2xls::tool
