// The workbook's external references: the SUPBOOK records with their
// EXTERNNAME records and the EXTERNSHEET table, which turns the sheet index
// of a 3-D reference into a sheet of this workbook.
#pragma once
#include "xls/records/BaseList.h"
#include "xls/records/NameRecords.h"

#include <cstdint>
#include <memory>

namespace nuv2xls {

// One EXTERNSHEET entry.
struct TExternRef {
  uint16_t BookIndex = 0;  // into the SUPBOOK list
  uint16_t SheetFrom = 0;  // first and last sheet, 0-based
  uint16_t SheetTo = 0;
};

class TExternRefList : public TBaseList<TExternRef> {};

class TReferences {
 public:
  // Entries per EXTERNSHEET or CONTINUE record when the table is written.
  static constexpr size_t EntriesPerChunk = 1370;

  void AddBook(std::unique_ptr<TSupBookRecord> book);
  // Appends to the last SUPBOOK; fails as invalid input when there is none.
  void AddExternName(std::unique_ptr<TExternNameRecord> name);
  // Appends an XCT or CRN record (the cached values of the book's cells) to
  // the last SUPBOOK, written back after it as read; fails as invalid input
  // when there is none.
  void AddCachedValues(std::unique_ptr<TBaseRecord> record);
  // Appends the record's entries, read through its continuations.
  void LoadSheetRefs(const TExternSheetRecord& record);
  void AddSheetRef(const TExternRef& ref);

  // The sheet an EXTERNSHEET index stands for, or -1 when it is not one
  // sheet of this workbook. An index beyond the table fails.
  int SheetOfRef(int index) const;

  void WriteTo(TRecordOutput& stream);
  int64_t StoredSize() const;
  void Clear();

  TSupBookRecordList Books;
  TExternRefList SheetRefs;
  int OwnBookIndex = -1;

 private:
  void AppendToLastBook(std::unique_ptr<TBaseRecord> record);
  int64_t ExternSheetSize() const;
  void WriteExternSheet(TRecordOutput& stream) const;
};

}  // namespace nuv2xls
