// A worksheet: its records sorted into the lists they are written from.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "xls/Sections.h"
#include "xls/SheetNotes.h"
#include "xls/records/Cells.h"
#include "xls/records/ColInfoList.h"
#include "xls/records/Drawing.h"
#include "xls/records/FormulaRecords.h"
#include "xls/records/KeptRecords.h"
#include "xls/records/RecordStream.h"

namespace nuv2xls {

// A worksheet is kept as the records read until something asks for its
// cells, notes, drawing or window: most sheets of a report template are never
// touched, and written back as read they need not be taken apart and put
// together again. The strings its LABELSST records name stay referenced, and
// those records are written with the indices of the table as saved. Taken
// apart, it keeps the row blocks of its cell records as read in the same way,
// each until a cell of its rows is asked for.
class TWorkSheet : public TSheet {
 public:
  // Records read for the sheet are made in recordArena when one is given; it
  // has to outlive the sheet.
  explicit TWorkSheet(TWorkbookGlobals& globals, TRecordArena* recordArena = nullptr);
  ~TWorkSheet() override;
  TSheetKind Kind() const override { return TSheetKind::Worksheet; }
  void ResetSection() override;
  int64_t SavedSize() const override;
  void LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) override;
  void WriteSection(TRecordOutput& stream) override;
  void BeforeWrite() override {
    if (!kept_) cells_->EnsureRowRecords();
  }
  void EnsureParsed() override;
  bool Selected() const override;
  void SetCodeName(std::unique_ptr<TCodeNameRecord> record) override;

  // Every cell of the sheet, every row block taken apart.
  TCells& Cells();
  // The cells with row (0-based) taken apart, for setting cells of that row;
  // other row blocks may stay as read.
  TCells& CellsWithRow(int row);
  const TSheetNotes& Notes() const {
    const_cast<TWorkSheet*>(this)->EnsureParsed();
    return notes_;
  }
  const TDrawing* Drawing() const {
    const_cast<TWorkSheet*>(this)->EnsureParsed();
    return drawing_.get();
  }
  // Whether LoadSection keeps the records as read (the default) or takes them apart at once.
  void SetKeepUntilUsed(bool keep) { keepUntilUsed_ = keep; }
  // About how many bytes the sheet's records take in the stream (0: unknown).
  void SetSizeHint(size_t bytes) { sizeHint_ = bytes; }
  // The input the sheet is read from when its memory outlives the sheet: the
  // records kept as read then stay where they lie in it.
  void SetLastingInput(TBufferedRecordInput* input) { lastingInput_ = input; }
  // Whether the sheet is still held as the records read.
  bool KeptAsRead() const { return kept_; }
  // How many row blocks of the sheet taken apart stay as read.
  size_t KeptRowBlocks() const { return kept_ ? 0 : cells_->KeptBlockCount(); }

  int32_t DefaultRowHeight = 0;
  int32_t DefaultColumnWidth = 0;

 private:
  std::unique_ptr<TCells> NewCells();
  // Takes the records into the lists they are written from, up to the EOF;
  // the cell records of the blocks are the sheet's kept records' from
  // regionBegin_ (those of blocks marked Keep stay unread).
  void ParseRecords(TMemoryRecordInput& stream, TLookAheadHeader& header, const std::vector<TRowBlockCut>& blocks);
  // Takes one record into its list; true for the section's EOF.
  bool TakeRecord(std::unique_ptr<TBaseRecord> record, TRecordInput& stream, TLookAheadHeader& header);
  // Takes the records of bytes, read from streamOffset, into the lists.
  void ParseBlock(std::span<const uint8_t> bytes, uint64_t streamOffset);
  void TakeKeptBlock(size_t index);
  // Reads the records up to the section's EOF as they are, noting what the
  // workbook needs of a sheet it does not take apart; false when a record
  // asks for the sheet to be taken apart at once.
  bool KeepRecords(TRecordInput& stream, TLookAheadHeader& header);
  struct TKeeping;  // one pass of KeepRecords
  void FinishLoading();
  void ReadDrawing(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first);
  void ReadConditionalFormat(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> condFmt);

  TRecordArena* recordArena_;
  // The records read, BOF and EOF apart, while the sheet is kept as read.
  bool kept_ = false;
  std::unique_ptr<TKeptRecords> keptRecords_;
  // The sheet's cell records, as noted while keeping: one run of them in
  // keptRecords_ from regionBegin_ to regionEnd_, with none elsewhere.
  size_t regionBegin_ = 0, regionEnd_ = 0;
  bool regionFits_ = false;
  bool regionTaken_ = false;  // the parser met the cell records where they were noted
  size_t sizeHint_ = 0;
  TBufferedRecordInput* lastingInput_ = nullptr;
  bool keepUntilUsed_ = true;
  bool keptSelected_ = false;
  bool keptCodeName_ = false;  // the code name is among the kept records
  TBaseRecordList beforeWindow2_;
  TBaseRecordList fromWindow2_;
  TBaseRecordList horizontalBreaks_;
  TBaseRecordList verticalBreaks_;
  std::unique_ptr<TDrawing> drawing_;
  TColInfoList columnFormats_;
  std::unique_ptr<TCells> cells_;
  TBaseRecordList ranges_;
  TSheetNotes notes_;
  TBaseRecordList columns_;
  TBaseRecordList hyperlinks_;
  bool seenWindow2_ = false;
  bool lastDefColWidthWas8_ = true;
  // The formula that STRING, ARRAY and SHRFMLA records belong to.
  TFormulaRecord* lastFormula_ = nullptr;
  TShrFmlaRecordList sharedFormulas_;
};

}  // namespace nuv2xls
