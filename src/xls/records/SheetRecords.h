// Worksheet records that keep their bodies, with typed accessors.
#pragma once
#include "xls/records/BaseRecord.h"

#include <memory>

namespace nuv2xls {

NUV2XLS_PLAIN_RECORD(TRefModeRecord, TBaseRecord);

// HEADER and FOOTER: a unicode string with a 2-byte count, or an empty body.
NUV2XLS_PLAIN_RECORD(TPageHeaderFooterRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TPageHeaderRecord, TPageHeaderFooterRecord);
NUV2XLS_PLAIN_RECORD(TPageFooterRecord, TPageHeaderFooterRecord);

// The position is the first word of its 6-byte entry, after the 2-byte count: break 2 is read at 2
// + 6 * 2 = 14. The index is not compared with BreakCount here, so the caller keeps it below that
// count.
class TPageBreakRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TPageBreakRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t BreakCount() const { return GetWord(0); }
  // Row (or column) of the break at an index; breaks are 6 bytes each.
  uint16_t BreakPosition(size_t index) const { return GetWord(2 + 6 * index); }
};
NUV2XLS_PLAIN_RECORD(TVPageBreakRecord, TPageBreakRecord);
NUV2XLS_PLAIN_RECORD(THPageBreakRecord, TPageBreakRecord);

// LEFTMARGIN .. BOTTOMMARGIN: a margin in inches.
class TMarginRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TMarginRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // Both accessors use the double at offset 0 and pass it through with no range check or unit
  // conversion.
  double Inches() const { return GetDouble(0); }
  void SetInches(double value) { SetDouble(0, value); }
};

// Common shape for records used through the 16-bit word at offset 0. Its meaning, flag bits or a
// width, is left to the derived type. SetValue replaces the whole word, so changing one bit takes
// a read, a modification and a write back.
class TWordFlagRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TWordFlagRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t Value() const { return GetWord(0); }
  void SetValue(uint16_t value) { SetWord(0, value); }
};
NUV2XLS_PLAIN_RECORD(TPrintGridLinesRecord, TWordFlagRecord);
NUV2XLS_PLAIN_RECORD(TPrintCenteredRecord, TWordFlagRecord);
NUV2XLS_PLAIN_RECORD(TWsBoolRecord, TWordFlagRecord);
// DEFCOLWIDTH: characters; STANDARDWIDTH: 1/256 of a character.
NUV2XLS_PLAIN_RECORD(TDefColWidthRecord, TWordFlagRecord);
NUV2XLS_PLAIN_RECORD(TStandardWidthRecord, TWordFlagRecord);
NUV2XLS_PLAIN_RECORD(TAutoFilterInfoRecord, TWordFlagRecord);

class TDefRowHeightRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TDefRowHeightRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t Options() const { return GetWord(0); }
  // Height in twips, 1/20 of a point: 255 is 12.75 points.
  uint16_t Height() const { return GetWord(2); }
};

NUV2XLS_PLAIN_RECORD(TPaneRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TPlsRecord, TBaseRecord);

// The zoom is kept as a fraction, so 3 and 4 mean 75 %; the division is left to the caller.
class TSCLRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TSCLRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t Numerator() const { return GetWord(0); }
  uint16_t Denominator() const { return GetWord(2); }
};

class TSetupRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TSetupRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t PaperSize() const { return GetWord(0); }
  uint16_t Scale() const { return GetWord(2); }
  // The options word does not follow the scale directly: offsets 4 to 9 hold other settings.
  uint16_t Options() const { return GetWord(10); }
};

class TGutsRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TGutsRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // The level words start at offset 4, behind four bytes that have no accessor here.
  uint16_t RowLevels() const { return GetWord(4); }
  uint16_t ColumnLevels() const { return GetWord(6); }
};

class TWindow2Record : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TWindow2Record)
 public:
  static constexpr uint16_t SelectedFlag = 0x0200;
  using TBaseRecord::TBaseRecord;
  uint16_t Options() const { return GetWord(0); }
  // Tests bit 9 alone: options of 0x06B6 give 0x0200 and so true, 0x00B6 gives 0 and so false.
  bool IsSelected() const { return (Options() & SelectedFlag) != 0; }
};

// COLINFO: a column range with width, format and options.
class TColInfoRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TColInfoRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t FirstColumn() const { return GetWord(0); }
  // Inclusive: a first column of 2 and a last column of 4 cover three columns.
  uint16_t LastColumn() const { return GetWord(2); }
  uint16_t Width() const { return GetWord(4); }
  uint16_t XFIndex() const { return GetWord(6); }
  uint16_t Options() const { return GetWord(8); }
};

// Records holding cell ranges: MERGEDCELLS, CONDFMT, DVAL.
NUV2XLS_PLAIN_RECORD(TRangeRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TCondFmtRecord, TRangeRecord);
NUV2XLS_PLAIN_RECORD(TDValRecord, TRangeRecord);
NUV2XLS_PLAIN_RECORD(TCFRecord, TBaseRecord);

class TCellMergingRecord : public TRangeRecord {
  NUV2XLS_RECORD_CLASS(TCellMergingRecord)
 public:
  using TRangeRecord::TRangeRecord;
  uint16_t RangeCount() const { return GetWord(0); }
};

NUV2XLS_PLAIN_RECORD(TScreenTipRecord, TBaseRecord);

// HLINK: owns the HLINKTOOLTIP record that followed it and writes it after itself.
class THLinkRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(THLinkRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // These four overrides cover the tooltip together. StoredSize has to count exactly what WriteTo
  // emits, so a change to one must be carried into the other.
  std::unique_ptr<TBaseRecord> Clone() const override;
  void WriteTo(TRecordOutput& stream) override;
  int64_t StoredSize() const override;
  int64_t PayloadSize() const override;

  // The linked cells are a rectangle with inclusive ends, rows before columns; for a single cell
  // the first and last values are equal.
  uint16_t FirstRow() const { return GetWord(0); }
  uint16_t LastRow() const { return GetWord(2); }
  uint16_t FirstColumn() const { return GetWord(4); }
  uint16_t LastColumn() const { return GetWord(6); }

  // An earlier tooltip is freed.
  void AttachScreenTip(std::unique_ptr<TBaseRecord> tip) { ScreenTip = std::move(tip); }
  // A borrowed pointer, null when there is no tooltip; it dangles once AttachScreenTip replaces
  // the tooltip or the record is destroyed.
  TBaseRecord* GetScreenTip() const { return ScreenTip.get(); }

 private:
  std::unique_ptr<TBaseRecord> ScreenTip;
};

}  // namespace nuv2xls
