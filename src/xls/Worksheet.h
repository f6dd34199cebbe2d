// A worksheet: its records sorted into the lists they are written from.
#pragma once
#include <functional>

#include "xls/Sections.h"
#include "xls/records/FormulaRecords.h"

namespace nuv2xls {

class TWorkSheet : public TSheet {
 public:
  using TSheet::TSheet;
  TSheetKind Kind() const override { return TSheetKind::Worksheet; }
  void ResetSection() override;
  int64_t SavedSize() const override;
  void LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) override;
  void WriteSection(TRecordOutput& stream) override;

  int32_t DefaultRowHeight = 0;
  int32_t DefaultColumnWidth = 0;

 private:
  void ReadDrawing(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first);
  void ChangeFormula(const std::function<void()>& change);
  void FinishLoading();
  void ReadConditionalFormat(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> condFmt);

  TBaseRecordList beforeWindow2_;
  TBaseRecordList fromWindow2_;
  TBaseRecordList horizontalBreaks_;
  TBaseRecordList verticalBreaks_;
  TBaseRecordList drawing_;
  TBaseRecordList cells_;
  TBaseRecordList ranges_;
  TBaseRecordList notes_;
  TBaseRecordList columns_;
  TBaseRecordList hyperlinks_;
  bool seenWindow2_ = false;
  bool lastDefColWidthWas8_ = true;
  // The formula that STRING, ARRAY and SHRFMLA records belong to.
  TFormulaRecord* lastFormula_ = nullptr;
  TShrFmlaRecordList sharedFormulas_;
};

} // namespace nuv2xls
