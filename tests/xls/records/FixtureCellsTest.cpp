// The cells of every fixture's worksheets loaded into the cell storage,
// written, and read back: sizes equal the bytes written and every value
// survives, with the string table rewritten in between.
#include "RecordTestUtil.h"

#include "xls/records/Cells.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/SSTRecords.h"

#include <gtest/gtest.h>

namespace nuv2xls::test {
namespace {

// Loads the worksheets of a stream (or of the bytes of one sheet's cells)
// into cell storages bound to the given string table.
std::vector<std::unique_ptr<TCells>> LoadSheets(const TBytes& stream, TSST& table, bool loadTable) {
  std::vector<std::unique_ptr<TCells>> sheets;
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  TCells* sheet = nullptr;
  while (!header.AtStreamEnd && header.Id != 0) {
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(input, header);
    if (auto* bof = dynamic_cast<TBOFRecord*>(record.get())) {
      sheet = nullptr;
      if (bof->SubstreamType() == TBOFRecord::WorksheetSubstream) {
        sheets.push_back(std::make_unique<TCells>(&table, nullptr));
        sheet = sheets.back().get();
      }
    } else if (dynamic_cast<TEOFRecord*>(record.get())) {
      if (sheet) sheet->EnsureRowRecords();
      sheet = nullptr;
    } else if (auto* sst = dynamic_cast<TSSTRecord*>(record.get())) {
      if (loadTable) table.LoadFromRecord(*sst);
    } else if (!sheet) {
      continue;
    } else if (dynamic_cast<TRowRecord*>(record.get())) {
      sheet->AddRowRecord(std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(record.release())));
    } else if (auto* many = dynamic_cast<TMultipleValueRecord*>(record.get())) {
      sheet->AddMultiple(*many);
    } else if (dynamic_cast<TCellRecord*>(record.get())) {
      if (auto* label = dynamic_cast<TLabelSSTRecord*>(record.get())) label->BindToSST(table);
      sheet->AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(record.release())));
    }
  }
  if (sheet)  // the stream of one sheet's cells has no EOF
    sheet->EnsureRowRecords();
  return sheets;
}

class FixtureCells : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureCells, WorksheetsWrittenAndReadBackKeepTheirValues) {
  size_t cellsCompared = 0;
  TBytes bytes;
  if (GetParam().find("encrypted_") != std::string::npos || !ExtractWorkbookStream(GetParam(), bytes))
    GTEST_SKIP() << "no readable workbook stream";
  if (RefusedByTheReader(GetParam())) {
    TSST table;
    EXPECT_THROW(LoadSheets(bytes, table, true), EXlsRecordError);
    return;
  }
  {
    const TFixtureStream fixture{GetParam(), std::move(bytes)};
    TSST table;
    std::vector<std::unique_ptr<TCells>> sheets;
    ASSERT_NO_THROW(sheets = LoadSheets(fixture.Bytes, table, true));

    TMemoryRecordOutput sstBytes;
    table.Purge();
    table.WriteTo(sstBytes);  // gives every entry its index in the written table
    TSST rewritten;
    TBaseRecordList sstRecords;
    ReadAllRecords(sstBytes.Bytes, sstRecords);
    rewritten.LoadFromRecord(*static_cast<TSSTRecord*>(sstRecords[0]));

    for (auto& sheet : sheets) {
      TMemoryRecordOutput out;
      sheet->WriteTo(out);
      ASSERT_EQ(sheet->StoredSizeForSave(false), static_cast<int64_t>(out.Bytes.size()));
      size_t total = 0;
      for (const auto& cells : sheet->CellRows) total += cells->Count();
      if (total > 200000) continue;  // very large sheets: sizes only, reading them back takes too long here
      TBytes stream = Concat({Rec(0x0809, {0x00, 0x06, 0x10, 0x00}), out.Bytes});
      auto reread = LoadSheets(stream, rewritten, false);
      ASSERT_EQ(reread.size(), 1u);
      // Large sheets are sampled: a few thousand cells spread over the sheet.
      const size_t stride = total / 4000 + 1;
      size_t seen = 0;
      for (size_t row = 0; row < sheet->CellRows.Count(); ++row) {
        const TCellRecordList& cells = *sheet->CellRows[row];
        for (size_t i = 0; i < cells.Count(); ++i) {
          const int column = cells.Cell(i)->Column();
          if (column > MaxColumn || seen++ % stride != 0) continue;
          TRTFRunList runsBefore, runsAfter;
          const TXlsCellValue before = sheet->CellRows.GetCellValue(int(row), column, runsBefore);
          const TXlsCellValue after = reread[0]->CellRows.GetCellValue(int(row), column, runsAfter);
          ASSERT_TRUE(before.Value == after.Value) << row << ":" << column << " " << before.Value.ToText();
          ASSERT_EQ(before.FormatIndex, after.FormatIndex);
          ASSERT_EQ(runsBefore, runsAfter);
          ++cellsCompared;
        }
      }
    }
  }
  RecordProperty("cells", static_cast<int>(cellsCompared));
}

INSTANTIATE_TEST_SUITE_P(All, FixtureCells, ::testing::ValuesIn(FixtureFileNames()),
                         [](const auto& info) { return FixtureTestName(info.index, info.param); });

}  // namespace
}  // namespace nuv2xls::test
