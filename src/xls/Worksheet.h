// A worksheet: its records sorted into the lists they are written from.
#pragma once
#include <memory>

#include "xls/Sections.h"
#include "xls/SheetNotes.h"
#include "xls/records/Cells.h"
#include "xls/records/ColInfoList.h"
#include "xls/records/Drawing.h"
#include "xls/records/FormulaRecords.h"

namespace nuv2xls {

class TWorkSheet : public TSheet {
 public:
  // Records read for the sheet are made in recordArena when one is given; it
  // has to outlive the sheet.
  explicit TWorkSheet(TWorkbookGlobals& globals, TRecordArena* recordArena = nullptr);
  TSheetKind Kind() const override { return TSheetKind::Worksheet; }
  void ResetSection() override;
  int64_t SavedSize() const override;
  void LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) override;
  void WriteSection(TRecordOutput& stream) override;
  void BeforeWrite() override { cells_->EnsureRowRecords(); }

  TCells& Cells() { return *cells_; }
  const TSheetNotes& Notes() const { return notes_; }
  const TDrawing* Drawing() const { return drawing_.get(); }

  int32_t DefaultRowHeight = 0;
  int32_t DefaultColumnWidth = 0;

 private:
  void FinishLoading();
  void ReadDrawing(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first);
  void ReadConditionalFormat(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> condFmt);

  TRecordArena* recordArena_;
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

} // namespace nuv2xls
