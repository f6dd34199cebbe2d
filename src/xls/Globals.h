// The workbook globals: everything between the first BOF and its EOF.
#pragma once
#include <string>
#include <vector>

#include "xls/Sections.h"
#include "xls/records/Drawing.h"
#include "xls/records/NameRecords.h"
#include "xls/records/References.h"
#include "xls/records/SharedStrings.h"

namespace nuv2xls {

class TWorkbookGlobals : public TBaseSection {
 public:
  void ResetSection() override;
  int64_t SavedSize() const override;
  void LoadSection(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> bof) override;
  void WriteSection(TRecordOutput& stream) override;
  // The records read are made in the arena when one is given; it has to
  // outlive the section.
  void SetRecordArena(TRecordArena* arena) { recordArena_ = arena; }

  size_t BoundSheetCount() const { return boundSheets_.Count(); }
  TBoundSheetRecord* BoundSheet(size_t i) const { return boundSheets_.ItemAs<TBoundSheetRecord>(i); }
  const std::u16string& SheetName(size_t i) const { return sheetNames_.at(i); }

  const TNameRecordList& Names() const { return names_; }
  TSST& SharedStrings() { return *sst_; }
  const TSST& SharedStrings() const { return *sst_; }
  const TReferences& References() const { return references_; }
  TDrawingGroup& DrawingGroup() { return *drawingGroup_; }
  TWindow1Record* Window1() const { return window1_; }
  bool Uses1904Dates() const;
  bool HasMacros() const { return hasMacros_; }
  bool IsTemplate() const { return template_; }
  const std::u16string& CodeName() const { return codeName_; }

 private:
  void AppendToList(TBaseRecordList& list, std::unique_ptr<TBaseRecord> record);

  TRecordArena* recordArena_ = nullptr;
  // Cells of the sheets refer into it: the sheets go before it is replaced.
  std::unique_ptr<TSST> sst_ = std::make_unique<TSST>();
  TReferences references_;
  TBaseRecordList boundSheets_;
  std::vector<std::u16string> sheetNames_;
  TBaseRecordList others_;
  TNameRecordList names_;
  // Sheet drawings refer to it, like the cells to the string table.
  std::unique_ptr<TDrawingGroup> drawingGroup_ = std::make_unique<TDrawingGroup>();
  TBaseRecordList xfs_, fonts_, formats_;
  TWindow1Record* window1_ = nullptr;
  T1904Record* dateMode_ = nullptr;
  bool hasMacros_ = false;
  bool template_ = false;
  std::u16string codeName_;
};

// The text of a unicode string with a 2-byte count at body offset 0 (CODENAME).
std::u16string ReadCountedString16(const TBaseRecord& record, size_t offset);
// A unicode string with a 1-byte count (BOUNDSHEET names).
std::u16string ReadCountedString8(const TBaseRecord& record, size_t offset);
// The body of a unicode string with a 2-byte count: 8-bit when no character is above U+00FF.
TRecordBody CountedString16Body(const std::u16string& text);

}  // namespace nuv2xls
