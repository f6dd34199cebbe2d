// The in-memory workbook: the globals and the sheets, loaded from and written
// to the "Workbook" stream record by record.
#pragma once
#include <memory>
#include <vector>

#include "xls/Globals.h"
#include "xls/Sections.h"
#include "xls/Worksheet.h"
#include "xls/records/RecordArena.h"

namespace nuv2xls {

class TWorkbook {
 public:
  TWorkbook() { globals_.SetRecordArena(&recordArena_); }

  // Replaces the whole content with the workbook read from the stream.
  void ReadWorkbook(TRecordInput& stream);
  // Writes the whole workbook stream.
  void WriteWorkbook(TRecordOutput& stream);

  TWorkbookGlobals& Globals() { return globals_; }
  const TWorkbookGlobals& Globals() const { return globals_; }
  size_t SheetCount() const { return sheets_.size(); }
  TSheet& Sheet(size_t index) const { return *sheets_.at(index); }
  bool IsWorksheet(size_t index) const { return Sheet(index).Kind() == TSheetKind::Worksheet; }
  // The active sheet of WINDOW1, 0 when there is none.
  int ActiveSheet() const;

 private:
  void ReadSections(TRecordInput& stream, TLookAheadHeader& header);
  size_t SheetSizeHint(size_t index, uint64_t bofOffset) const;
  size_t WorksheetCount() const;
  void AssignCodeNames();
  // Returns where the stream as saved ends.
  int64_t SetSheetOffsets();
  void CheckVisibleSheets();

  // First, so that it goes last: the worksheets' records live in it.
  TRecordArena recordArena_;
  // The workbook stream as read: sheets kept as read hold their records in it.
  std::unique_ptr<TBufferedRecordInput> streamBuffer_;
  TWorkbookGlobals globals_;
  std::vector<std::unique_ptr<TSheet>> sheets_;
};

}  // namespace nuv2xls
