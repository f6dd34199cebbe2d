// Records of the workbook globals that keep their bodies, with typed accessors.
// [MS-XLS] 2.4.21 BOF, 2.4.103 EOF, 2.4.28 BoundSheet8, 2.4.22 BookBool.
#pragma once
#include "xls/records/BaseRecord.h"

#include <string>
#include <string_view>

namespace nuv2xls {

// BOF: refuses any BIFF version but BIFF8.
class TBOFRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TBOFRecord)
 public:
  // The BOF constructor compares the first word of the body with this and throws on any other
  // value.
  static constexpr uint16_t Biff8Version = 0x0600;
  static constexpr uint16_t GlobalsSubstream = 0x0005;
  static constexpr uint16_t WorksheetSubstream = 0x0010;
  // Values to compare with SubstreamType; the constructor does not check that field, so a BOF of
  // another type is still accepted.
  static constexpr uint16_t ChartSubstream = 0x0020;

  TBOFRecord(uint16_t recordId, TRecordBody&& body);
  uint16_t Version() const { return GetWord(0); }
  uint16_t SubstreamType() const { return GetWord(2); }
};

NUV2XLS_PLAIN_RECORD(TEOFRecord, TBaseRecord);

class TPrecisionRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TPrecisionRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // Any nonzero value counts as full precision, whereas Is1904 below accepts exactly 1.
  bool FullPrecision() const { return GetWord(0) != 0; }
};

// DATEMODE: the 1904 date system when its value is 1.
class T1904Record : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(T1904Record)
 public:
  using TBaseRecord::TBaseRecord;
  bool Is1904() const { return GetWord(0) == 1; }
};

class TBookBoolRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TBookBoolRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t Options() const { return GetWord(0); }
};

class TWindow1Record : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TWindow1Record)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t ActiveSheet() const { return GetWord(10); }
  // Changes the body in place, as does SetFirstVisibleTab; neither checks the index against the
  // number of sheets, so the caller must pass one that exists.
  void SetActiveSheet(uint16_t sheet) { SetWord(10, sheet); }
  uint16_t FirstVisibleTab() const { return GetWord(12); }
  void SetFirstVisibleTab(uint16_t sheet) { SetWord(12, sheet); }
};

class TFontRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TFontRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t Height() const { return GetWord(0); }
  uint16_t Options() const { return GetWord(2); }
  uint16_t ColorIndex() const { return GetWord(4); }
};

class TXFRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TXFRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // An index into the workbook's fonts. BIFF8 font numbering skips 4, so indexes above it are one
  // higher than the font's zero-based place among the FONT records.
  uint16_t FontIndex() const { return GetWord(0); }
  uint16_t FormatIndex() const { return GetWord(2); }
};

class TFormatRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TFormatRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // The number by which XF records refer to this format; it is stored in the record and is not the
  // record's position among the formats.
  uint16_t FormatIndex() const { return GetWord(0); }
};

class TStyleRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TStyleRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // The word shares its top bit with IsBuiltIn, so the index is masked out: 0x8010 is a built-in
  // style on XF 16.
  uint16_t XFIndex() const { return GetWord(0) & 0x0FFF; }
  bool IsBuiltIn() const { return (GetWord(0) & 0x8000) != 0; }
};

class TPaletteRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TPaletteRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t ColorCount() const { return GetWord(0); }
  // Colours start after the 2-byte count, 4 bytes each, so index 3 is read at offset 14. The index
  // is not compared with ColorCount here; the caller keeps it below that.
  uint32_t Color(size_t index) const { return GetDWord(2 + 4 * index); }
};

// BOUNDSHEET: stream position of the sheet's BOF, options, sheet name.
class TBoundSheetRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TBoundSheetRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint32_t SheetStreamPosition() const { return GetDWord(0); }
  // Needed when the sheet's BOF lands at another place in the stream; the field has a fixed size,
  // so the record's length does not change.
  void SetSheetStreamPosition(uint32_t position) { SetDWord(0, position); }
  uint16_t Options() const { return GetWord(4); }
  // 0 or 3 visible, 1 hidden, 2 very hidden.
  unsigned Visibility() const { return Options() & 0x03; }
  // Two bits can also give 3, which is treated as visible, so test with this rather than comparing
  // Visibility with 0.
  bool IsVisible() const { return Visibility() == 0 || Visibility() == 3; }
  std::u16string SheetName() const;
};

NUV2XLS_PLAIN_RECORD(TTemplateRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TObProjRecord, TBaseRecord);
// CODENAME: a unicode string with a 2-byte count at offset 0.
class TCodeNameRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TCodeNameRecord)
 public:
  using TBaseRecord::TBaseRecord;
  // A name longer than 65535 characters throws, as the count would not fit its two bytes.
  static std::unique_ptr<TCodeNameRecord> FromName(std::u16string_view name);
  std::u16string CodeName() const;
};

}  // namespace nuv2xls
