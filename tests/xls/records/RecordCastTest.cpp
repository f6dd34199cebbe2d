// The checked cast of the section loaders: every identifier a loader takes as
// a class is read into that class, and a record of another class fails with
// the record layer's exception.
#include "xls/records/CellRecords.h"
#include "xls/records/DrawingRecords.h"
#include "xls/records/FormulaRecords.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/NameRecords.h"
#include "xls/records/RecordCast.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SheetRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nuv2xls::test {
namespace {

// A body every class accepts; it starts with the BIFF8 version that BOF asks for.
std::unique_ptr<TBaseRecord> Made(uint16_t id) {
  std::vector<uint8_t> body(32, 0);
  body[1] = 0x06;
  return CreateRecord(id, TRecordBody(std::move(body)));
}

template <class T>
std::function<void(uint16_t)> TakesAs() {
  return [](uint16_t id) {
    RecordAs<T>(*Made(id));
    TakeRecordAs<T>(Made(id));
  };
}

std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EXlsRecordError& e) {
    return e.what();
  }
  return "";
}

// What the loaders in Globals.cpp, Workbook.cpp, Sections.cpp, Worksheet.cpp and MsObj.cpp take.
TEST(RecordCast, TheClassTableGivesEveryLoaderTheClassItTakes) {
  const std::vector<std::pair<uint16_t, std::function<void(uint16_t)>>> cases = {
      {RecordId::Bof, TakesAs<TBOFRecord>()},
      {RecordId::Sst, TakesAs<TSSTRecord>()},
      {RecordId::SupBook, TakesAs<TSupBookRecord>()},
      {RecordId::ExternName, TakesAs<TExternNameRecord>()},
      {RecordId::ExternName2, TakesAs<TExternNameRecord>()},
      {RecordId::ExternSheet, TakesAs<TExternSheetRecord>()},
      {RecordId::Window1, TakesAs<TWindow1Record>()},
      {RecordId::DateMode, TakesAs<T1904Record>()},
      {RecordId::Window2, TakesAs<TWindow2Record>()},
      {RecordId::CodeName, TakesAs<TCodeNameRecord>()},
      {RecordId::LabelSst, TakesAs<TLabelSSTRecord>()},
      {RecordId::Note, TakesAs<TNoteRecord>()},
      {RecordId::ColInfo, TakesAs<TColInfoRecord>()},
      {RecordId::Row, TakesAs<TRowRecord>()},
      {RecordId::MulRk, TakesAs<TMultipleValueRecord>()},
      {RecordId::MulBlank, TakesAs<TMultipleValueRecord>()},
      {RecordId::ShrFmla, TakesAs<TShrFmlaRecord>()},
      {RecordId::String, TakesAs<TStringRecord>()},
      {RecordId::Formula, TakesAs<TFormulaRecord>()},
      {RecordId::Formula4, TakesAs<TFormulaRecord>()},
      {RecordId::Obj, TakesAs<TObjRecord>()},
      {RecordId::Txo, TakesAs<TTXORecord>()},
  };
  for (const auto& [id, takes] : cases) EXPECT_EQ(FailureOf([&] { takes(id); }), "") << "record 0x" << std::hex << id;
  for (uint16_t id : {RecordId::Blank, RecordId::Number, RecordId::Label, RecordId::LabelSst, RecordId::RString,
                      RecordId::BoolErr, RecordId::Rk, RecordId::Formula, RecordId::Formula4})
    EXPECT_EQ(FailureOf([&] { TakesAs<TCellRecord>()(id); }), "") << "cell record 0x" << std::hex << id;
}

TEST(RecordCast, ARecordOfAnotherClassFailsWithItsIdentifier) {
  // A table line giving SST another class, as a loader would then meet it.
  EXPECT_EQ(FailureOf([] { RecordAs<TSSTRecord>(TBaseRecord(RecordId::Sst, {})); }),
            "Record with ID 0xfc (SST) is not of the class its loader reads");
  EXPECT_EQ(FailureOf([] { RecordAs<TCellRecord>(*Made(RecordId::Row)); }),
            "Record with ID 0x208 (ROW) is not of the class its loader reads");
  EXPECT_EQ(FailureOf([] {
              const std::unique_ptr<const TBaseRecord> constant = Made(RecordId::Number);
              RecordAs<TMultipleValueRecord>(*constant);
            }),
            "Record with ID 0x203 (NUMBER) is not of the class its loader reads");
  // Taken over, the record is freed with the failure (the leak checker sees it otherwise).
  EXPECT_EQ(FailureOf([] { TakeRecordAs<TFormulaRecord>(Made(RecordId::ShrFmla)); }),
            "Record with ID 0x4bc (SHRFMLA) is not of the class its loader reads");
  EXPECT_EQ(FailureOf([] { TakeRecordAs<TNoteRecord>(Made(0x7777)); }),
            "Record with ID 0x7777 (unknown) is not of the class its loader reads");
}

}  // namespace
}  // namespace nuv2xls::test
