// Defined names (NAME) and the records of external references: SUPBOOK with
// the EXTERNNAME records that follow it, and EXTERNSHEET as read.
#pragma once
#include "xls/records/RecordList.h"

#include <string>

namespace nuv2xls {

class TReferences;

// A NAME record. Every answer is computed from the body when asked; rows,
// columns and sheets are 0-based and -1 means there is none.
class TNameRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TNameRecord)
 public:
  using TBaseRecord::TBaseRecord;

  uint16_t Options() const { return GetWord(0); }
  bool IsBuiltIn() const { return (Options() & 0x0020) != 0; }
  uint8_t NameLength() const { return GetByte(3); }
  uint16_t FormulaLength() const { return GetWord(4); }
  // 1-based sheet index of a local name, 0 for a global one.
  uint16_t SheetIndex() const { return GetWord(8); }

  // The name as stored; a built-in name is its one-character code (0x06 print area).
  std::u16string NameText() const;
  // Body offset of the formula tokens.
  size_t FormulaOffset() const;

  // The rectangle of the 3-D reference or area the formula starts with.
  int TopRow() const;
  int BottomRow() const;
  int LeftColumn() const;
  int RightColumn() const;
  // The sheet that reference points into, when it is one sheet of this workbook.
  int RefSheet(const TReferences& references) const;

 private:
  struct TNameRef {
    bool Present = false;
    uint16_t SheetRef = 0;
    int Top = -1, Bottom = -1, Left = -1, Right = -1;
  };
  TNameRef FirstReference() const;
};

class TNameRecordList : public TBaseRecordList {
 public:
  TNameRecord* NameAt(size_t index) const { return ItemAs<TNameRecord>(index); }
};

NUV2XLS_PLAIN_RECORD(TExternNameRecord, TBaseRecord);

class TExternNameRecordList : public TBaseRecordList {};

// SUPBOOK: owns the EXTERNNAME records that followed it, and the XCT and CRN
// records of its cached cell values, and writes them after itself in the order read.
class TSupBookRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TSupBookRecord)
 public:
  using TBaseRecord::TBaseRecord;

  std::unique_ptr<TBaseRecord> Clone() const override;
  void WriteTo(TRecordOutput& stream) override;
  int64_t StoredSize() const override;
  int64_t PayloadSize() const override;

  // The SUPBOOK that stands for the workbook itself (offset 0: its sheet count).
  bool IsOwnBook() const;
  // The SUPBOOK of add-in functions.
  bool IsAddInFunctions() const;

  TExternNameRecordList ExternNames;
};

class TSupBookRecordList : public TBaseRecordList {
 public:
  TSupBookRecord* BookAt(size_t index) const { return ItemAs<TSupBookRecord>(index); }
};

// EXTERNSHEET as read: turned into the references' sheet table and freed.
class TExternSheetRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TExternSheetRecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t EntryCount() const { return GetWord(0); }
};

}  // namespace nuv2xls
