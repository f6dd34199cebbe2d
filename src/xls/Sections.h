// The sections of a workbook stream: the globals and one section per sheet,
// each enclosed in BOF and EOF. Records a section does not interpret are kept
// raw and written back in their place.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xls/records/BaseRecord.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordList.h"
#include "xls/records/RecordReader.h"
#include "xls/records/RecordStream.h"
#include "xls/records/SheetRecords.h"

namespace nuv2xls {

class TWorkbookGlobals;

class TBaseSection {
 public:
  virtual ~TBaseSection() = default;
  virtual void ResetSection();
  // Bytes WriteSection will write, headers and continuations included.
  virtual int64_t SavedSize() const = 0;
  // Reads records up to and including the section's EOF; bof is already read.
  virtual void LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) = 0;
  virtual void WriteSection(TRecordOutput& stream) = 0;

  TBaseRecord* Bof() const { return bof_.get(); }
  TBaseRecord* Eof() const { return eof_.get(); }

 protected:
  // BOF and EOF sizes; fails when either is missing.
  int64_t FrameSize() const;
  void RequireLoaded() const;

  std::unique_ptr<TBaseRecord> bof_;
  std::unique_ptr<TBaseRecord> eof_;
};

enum class TSheetKind { Worksheet, Chart, Other };

class TSheet : public TBaseSection {
 public:
  explicit TSheet(TWorkbookGlobals& globals) : globals_(globals) {}
  virtual TSheetKind Kind() const = 0;
  // Run on every sheet before sizes are computed.
  virtual void BeforeWrite() {}

  TCodeNameRecord* CodeName() const { return codeName_.get(); }
  virtual void SetCodeName(std::unique_ptr<TCodeNameRecord> record) { codeName_ = std::move(record); }
  TWindow2Record* Window2() const {
    const_cast<TSheet*>(this)->EnsureParsed();
    return window2_;
  }
  // Whether the sheet's WINDOW2 marks it selected.
  virtual bool Selected() const { return window2_ && window2_->IsSelected(); }
  // Sheets that keep their records as read until first used take them apart here.
  virtual void EnsureParsed() {}
  // The DIMENSIONS values read from the file: first row, last row + 1, first column, last column + 1.
  uint32_t DimFirstRow = 0, DimLastRowPlus1 = 0;
  uint16_t DimFirstColumn = 0, DimLastColumnPlus1 = 0;

 protected:
  void RememberDimensions(const TBaseRecord& record);
  void OfferReference(TBaseRecord& record);
  int64_t CodeNameSize() const { return codeName_ ? codeName_->StoredSize() : 0; }

  TWorkbookGlobals& globals_;
  std::unique_ptr<TCodeNameRecord> codeName_;
  TWindow2Record* window2_ = nullptr;
};

// A chart sheet: its records in stream order, BEGIN/END nesting kept flat.
class TWbxChart : public TSheet {
 public:
  using TSheet::TSheet;
  TSheetKind Kind() const override { return TSheetKind::Chart; }
  void ResetSection() override;
  int64_t SavedSize() const override;
  void LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) override;
  void WriteSection(TRecordOutput& stream) override;
  const TBaseRecordList& Records() const { return records_; }

 protected:
  void LoadRecords(TRecordInput& stream, TLookAheadHeader& header);
  TBaseRecordList records_;
};

// A sheet of any other kind (macro sheet, dialog sheet): records in stream
// order, read like a chart sheet without BEGIN/END nesting.
class TWbxUnsupportedSheet : public TWbxChart {
 public:
  using TWbxChart::TWbxChart;
  TSheetKind Kind() const override { return TSheetKind::Other; }
};

}  // namespace nuv2xls
