// An in-memory stand-in for the workbook facade: defined names, comments and
// the cells written, with the facade's index errors.
#pragma once
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Encoding.h"
#include "xls/ExcelFile.h"

namespace nuv2xls::test {

// Sheets, rows and columns count from 1, as in the facade. Both rows come before both columns
// here, unlike the corner order of AddName.
struct TFakeName {
  std::u16string Text;
  int Sheet, FirstRow, LastRow, FirstColumn, LastColumn;
};

// Holds the state outside the workbook, so that a test can set up names, comments and failures
// beforehand and look at the cells after the workbook object is gone.
struct TFakeBook {
  std::vector<TFakeName> Names;
  std::map<std::tuple<int, int, int>, std::string> Comments;  // sheet, row, column -> text (UTF-8)
  std::map<std::tuple<int, int, int>, TVariant> Cells;
  bool FailSave = false;

  // A defined name over rows r1..r2 and columns c1..c2, its top-left cell carrying the comment.
  void AddName(const char16_t* text, int sheet, int r1, int c1, int r2, int c2, const std::string& comment = {}) {
    // Reorders the corners r1, c1, r2, c2 into the field order of TFakeName; swapping two of them
    // would still compile.
    Names.push_back({text, sheet, r1, r2, c1, c2});
    if (!comment.empty()) Comments[{sheet, r1, c1}] = comment;
  }
  bool FailLoad = false;
  int Sheets = 3;
};

// Works on a TFakeBook it only refers to, so the book must outlive it. The selected sheet belongs
// to this object and is part of the key of each cell and comment.
class TFakeWorkbook final : public TExcelFile {
 public:
  explicit TFakeWorkbook(TFakeBook& book) : book_(book) {}

  void PutCellValue(int row, int column, const TVariant& value) override {
    CheckSheet();
    // Limits are 65536 rows and 256 columns. The messages count from 0, so row 0 reports "Invalid
    // Row (-1)" and row 65537 reports 65536.
    if (row < 1 || row > 65536) throw std::out_of_range("Invalid Row (" + std::to_string(row - 1) + ")");
    if (column < 1 || column > 256) throw std::out_of_range("Invalid Column (" + std::to_string(column - 1) + ")");
    book_.Cells[{sheet_, row, column}] = value;
  }
  int DefinedNameCount() override { return static_cast<int>(book_.Names.size()); }
  std::u16string DefinedNameText(int i) override { return Name(i).Text; }
  int DefinedNameFirstRow(int i) override { return Name(i).FirstRow; }
  int DefinedNameLastRow(int i) override { return Name(i).LastRow; }
  int DefinedNameFirstColumn(int i) override { return Name(i).FirstColumn; }
  int DefinedNameLastColumn(int i) override { return Name(i).LastColumn; }
  int DefinedNameSheet(int i) override { return Name(i).Sheet; }
  // Takes any number unchecked; a wrong one shows at the next cell access. With 3 sheets,
  // selecting 4 makes PutCellValue throw with index 3.
  void SelectSheet(int sheet) override { sheet_ = sheet; }
  void CreateWorkbook() override { created_ = true; }
  void ReleaseWorkbook() override { created_ = false; }
  // The file name is ignored, as the contents come from the book. Loading goes back to sheet 1.
  void LoadFromFile(const std::string&) override {
    if (book_.FailLoad) throw std::runtime_error("Error reading Excel records. File invalid");
    sheet_ = 1;
  }
  void SaveToFile(const std::string& fileName) override {
    // First leaves an unfinished file under the target name, as a save in progress would. A
    // failing save then removes it and throws, so no file remains; a good one replaces it with the
    // final text.
    std::ofstream out(fileName, std::ios::binary);
    out << "partial";
    out.close();
    if (book_.FailSave) {
      std::remove(fileName.c_str());
      throw std::runtime_error("There are not visible sheets on the file");
    }
    std::ofstream again(fileName, std::ios::binary | std::ios::trunc);
    again << "report with " << book_.Cells.size() << " cells";
  }
  std::u16string CellCommentText(int row, int column) override {
    CheckSheet();
    if (row < 1) throw std::out_of_range("List index out of bounds (" + std::to_string(row - 1) + ")");
    auto it = book_.Comments.find({sheet_, row, column});
    // A cell without a comment gives empty text and no error.
    return it == book_.Comments.end() ? std::u16string() : Utf8ToUtf16(it->second);
  }

 private:
  void CheckSheet() const {
    if (sheet_ < 1 || sheet_ > book_.Sheets)
      throw std::out_of_range("List index out of bounds (" + std::to_string(sheet_ - 1) + ")");
  }
  const TFakeName& Name(int i) const {
    if (i < 1 || i > static_cast<int>(book_.Names.size()))
      throw std::out_of_range("List index out of bounds (" + std::to_string(i - 1) + ")");
    return book_.Names[static_cast<size_t>(i - 1)];
  }
  TFakeBook& book_;
  int sheet_ = 1;
  bool created_ = false;
};

}  // namespace nuv2xls::test
