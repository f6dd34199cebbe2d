// Formula cells in a sheet's cell storage: real sheets loaded the way the
// sheet loader treats formulas (STRING texts to the formula before them,
// SHRFMLA records keyed and expanded at the sheet's end), their cached
// results read as an independent reader saw them, and the cells written
// with every formula complete.
#include "NameFixtureUtil.h"

#include "platform/Encoding.h"
#include "xls/records/Cells.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SharedFormulas.h"
#include "xls/records/SharedStrings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace nuv2xls::test {
namespace {

// Loads the BIFF stream of real workbooks into per-sheet cell storage, checks the formula results
// cached there against a script's listing, and reads the written cells back to check formulas and
// sizes. LoadFormulaSheets builds the storage in stream order, expanding shared formulas at each
// worksheet's end; CellsSeen supplies the expected values and ExpectSeenValue compares one pair.
// The sheets point into one shared string table, so it must outlive them and be written before
// them. A second test does the same expansion on nine cells built by hand.
template <class T>
std::unique_ptr<T> As(std::unique_ptr<TBaseRecord>& record) {
  // Ownership moves out and the caller's pointer becomes null. The cast is unchecked, so callers
  // establish the type first, by record id or dynamic_cast.
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

struct TLoadedSheet {
  std::unique_ptr<TCells> Cells;
  // Counted at the sheet's end, just before expansion and before the list is cleared for the next
  // sheet.
  size_t SharedFormulas = 0;
};

// Every sheet of the stream, in stream order; sheets other than worksheets stay empty.
std::vector<TLoadedSheet> LoadFormulaSheets(const TBytes& stream, TSST& table) {
  std::vector<TLoadedSheet> sheets;
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  TCells* cells = nullptr;
  // A non-owning pointer into the cell storage: it is still used after AddCell has taken the
  // record, because a STRING or SHRFMLA record comes after its formula.
  TFormulaRecord* last = nullptr;
  TShrFmlaRecordList shared;
  // True until the first BOF, which opens the workbook globals. That substream gets no entry, so
  // index 0 is the first sheet after it.
  bool globals = true;
  int nested = 0;
  while (!header.AtStreamEnd && header.Id != 0) {
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(input, header);
    // A chart embedded in a worksheet is a substream inside the worksheet's.
    if (nested > 0 || (cells && record->RecordId == RecordId::Bof)) {
      // Depth of embedded substreams: a chart's BOF takes it from 0 to 1 and its EOF back to 0.
      // Without the count, the chart's EOF would be taken for the worksheet's end and later cells
      // would be dropped.
      nested += record->RecordId == RecordId::Bof ? 1 : record->RecordId == RecordId::Eof ? -1 : 0;
      continue;
    }
    if (auto* bof = dynamic_cast<TBOFRecord*>(record.get())) {
      // Forgotten at each new substream, so that a STRING record cannot reach back to a formula of
      // an earlier sheet.
      last = nullptr;
      cells = nullptr;
      if (!globals) {
        // Added for chart sheets too, which keeps the index equal to the sheet's position in the
        // stream.
        sheets.push_back({std::make_unique<TCells>(&table, nullptr), 0});
        if (bof->SubstreamType() == TBOFRecord::WorksheetSubstream) cells = sheets.back().Cells.get();
      }
      globals = false;
    } else if (record->RecordId == RecordId::Eof) {
      if (cells) {
        sheets.back().SharedFormulas = shared.Count();
        // Done at EOF, when the sheet's formula cells and SHRFMLA records have all been read.
        ExpandSharedFormulas(*cells, shared);
        cells->EnsureRowRecords();
      }
      shared.Clear();
      cells = nullptr;
    } else if (auto* sst = dynamic_cast<TSSTRecord*>(record.get())) {
      table.LoadFromRecord(*sst);
    } else if (!cells) {
      continue;
    } else if (auto* string = dynamic_cast<TStringRecord*>(record.get())) {
      if (!last) ThrowFileInvalid();
      last->SetCachedValue(TVariant::FromWide(string->Text()));
    } else if (record->RecordId == RecordId::ShrFmla) {
      auto shrfmla = As<TShrFmlaRecord>(record);
      // The formula just before the SHRFMLA gives the key its users name in tExp. With no formula
      // before it, SetKeyFrom fails as an invalid file.
      shrfmla->SetKeyFrom(last);
      shared.Add(std::move(shrfmla));
    } else if (record->RecordId == RecordId::Row) {
      cells->AddRowRecord(As<TRowRecord>(record));
    } else if (auto* many = dynamic_cast<TMultipleValueRecord*>(record.get())) {
      cells->AddMultiple(*many);
    } else if (dynamic_cast<TCellRecord*>(record.get())) {
      // Binding needs the table already loaded, which holds because the SST record stands in the
      // globals, ahead of the sheets.
      if (auto* label = dynamic_cast<TLabelSSTRecord*>(record.get())) label->BindToSST(table);
      // Taken before As empties the record pointer on the next line.
      if (auto* formula = dynamic_cast<TFormulaRecord*>(record.get())) last = formula;
      cells->AddCell(As<TCellRecord>(record));
    }
  }
  return sheets;
}

struct TSeenCell {
  size_t Sheet;
  int Row, Column;
  // n for number, b for boolean, e for error; anything else is compared as text.
  char Kind;
  std::string Value;
};

std::vector<TSeenCell> CellsSeen(const std::string& fixture) {
  // Swaps the four-character extension: real/condformat_cf12.xls is looked up as
  // real/condformat_cf12.json.
  const std::string sidecar = fixture.substr(0, fixture.size() - 4) + ".json";
  const std::string listing =
      RunTestScript("formula_cell_values.py", std::string(NUV2XLS_FIXTURES_DIR) + "/" + sidecar);
  std::vector<TSeenCell> cells;
  std::istringstream lines(listing);
  std::string sheet, row, column, kind, hex;
  // Four fields end at a tab and the fifth at the line end. The value is in hex, so tabs or line
  // breaks inside a text cannot split a line.
  while (std::getline(lines, sheet, '\t') && std::getline(lines, row, '\t') && std::getline(lines, column, '\t') &&
         std::getline(lines, kind, '\t') && std::getline(lines, hex)) {
    std::string value;
    // Two digits make one byte, so d0b8 becomes the two UTF-8 bytes of one Cyrillic letter.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      value.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    cells.push_back({std::stoul(sheet), std::stoi(row), std::stoi(column), kind[0], value});
  }
  return cells;
}

void ExpectSeenValue(const TVariant& value, const TSeenCell& seen) {
  switch (seen.Kind) {
    case 'n':
      ASSERT_EQ(value.Kind(), TVarKind::Double);
      // The tolerance is relative above 1 and absolute below: 2e-6 for 2,000,000, but 1e-12 for
      // 0.5.
      EXPECT_NEAR(value.ToDouble(), std::stod(seen.Value), 1e-12 * std::max(1.0, std::fabs(value.ToDouble())));
      break;
    case 'b':
      ASSERT_EQ(value.Kind(), TVarKind::Boolean);
      EXPECT_EQ(value.AsBool(), seen.Value == "1");
      break;
    // Error results are held as their text, such as #N/A, not as a code.
    case 'e': EXPECT_EQ(value, TVariant::FromWide(Utf8ToUtf16(seen.Value))); break;
    default:
      // A zero-length text result is stored as an empty result.
      if (seen.Value.empty() && value.IsEmpty()) break;
      EXPECT_EQ(value, TVariant::FromWide(Utf8ToUtf16(seen.Value)));
      break;
  }
}

class FormulaCells : public ::testing::TestWithParam<const char*> {};

TEST_P(FormulaCells, CachedResultsAsSeenAndEveryFormulaWrittenComplete) {
  const std::string fixture = GetParam();
  // Declared before the sheets, so it is destroyed after the cells that point to it.
  TSST table;
  std::vector<TLoadedSheet> sheets = LoadFormulaSheets(WorkbookStream(fixture), table);
  size_t formulas = 0, compared = 0, shared = 0;
  for (const auto& seen : CellsSeen(fixture)) {
    ASSERT_LT(seen.Sheet, sheets.size());
    TCells* cells = sheets[seen.Sheet].Cells.get();
    TRTFRunList runs;
    const TXlsCellValue value = cells->CellRows.GetCellValue(seen.Row, seen.Column, runs);
    // The listing may hold plain cells as well; those are passed over and do not count as
    // compared.
    if (!value.IsFormula) continue;
    SCOPED_TRACE(std::to_string(seen.Sheet) + ":" + std::to_string(seen.Row) + "," + std::to_string(seen.Column));
    ExpectSeenValue(value.Value, seen);
    ++compared;
  }
  table.Purge();
  TMemoryRecordOutput sst;
  table.WriteTo(sst);  // the indexes the LABELSST cells write
  for (auto& sheet : sheets) {
    shared += sheet.SharedFormulas;
    TMemoryRecordOutput out;
    sheet.Cells->WriteTo(out);
    // Passing false asks for the size without resetting the cached results.
    ASSERT_EQ(sheet.Cells->StoredSizeForSave(false), static_cast<int64_t>(out.Bytes.size()));
    // Written back: no formula left standing in for a shared formula,
    // every text result followed by its STRING record.
    TBaseRecordList records;
    ReadAllRecords(out.Bytes, records);
    for (size_t i = 0; i < records.Count(); ++i) {
      auto* formula = dynamic_cast<TFormulaRecord*>(records[i]);
      if (!formula) continue;
      ++formulas;
      // The flag stays set after expansion, so it picks out the formulas that came from a shared
      // one; they must no longer consist of a lone tExp.
      if (formula->OptionFlags() & 0x0008) {
        EXPECT_FALSE(SharedFormulaKey(*formula)) << formula->Row() << "," << formula->Column();
      }
      EXPECT_TRUE(formula->OptionFlags() & TFormulaRecord::CalculateOnLoad);
      const bool text = formula->HasTextResult();
      const bool stringNext = i + 1 < records.Count() && records[i + 1]->RecordId == RecordId::String;
      if (text)
        EXPECT_TRUE(stringNext) << formula->Row() << "," << formula->Column();
      else
        EXPECT_FALSE(stringNext);
    }
  }
  // These two guard against a pass in which no formula was written or compared.
  EXPECT_GT(formulas, 0u);
  EXPECT_GT(compared, 0u);
  RecordProperty("formulas", static_cast<int>(formulas));
  RecordProperty("compared", static_cast<int>(compared));
  RecordProperty("shared", static_cast<int>(shared));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormulaCells,
                         ::testing::Values("real/formulas_string_results_cyr.xls", "real/formulas_array_table.xls",
                                           "real/charts_embedded_chartsheet_comments.xls",
                                           "real/comments_129_notes.xls", "real/comments_stress_mac2011_vba.xls",
                                           "real/condformat_cf12.xls", "real/cyrillic_numfmt_vba.xls",
                                           "real/formulas_stress_mac2011_pivot.xls", "real/names_cyrillic_113.xls",
                                           "real/sst_continue_rich_comments.xls",
                                           "real/names_demo_local_3d_builtin.xls"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Drops "real/" (5 characters) and ".xls" (4), since a test name may
                           // not hold a slash or a dot.
                           name = name.substr(5, name.size() - 9);
                           return name;
                         });

TEST(FormulaCells, TimesTwoInTheCellStorage) {
  // =A2*2 over B2:B10 in a sheet: nine complete formulas, B5 refers to A5.
  TCells cells(nullptr, nullptr);
  TShrFmlaRecordList shared;
  for (uint16_t row = 1; row <= 9; ++row) {
    TBytes body;
    for (uint16_t w : {row, uint16_t(1), uint16_t(15)}) PutWord(body, w);
    // Eight zero bytes are the cached number 0, so no STRING record is due.
    body.insert(body.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    PutWord(body, 0x0008);
    PutDWord(body, 0);
    PutWord(body, 5);
    body.insert(body.end(), {0x01, 1, 0, 1, 0});
    auto formula = std::make_unique<TFormulaRecord>(RecordId::Formula, body);
    if (row == 1) {
      // Rows 1 to 9, column 1 to 1, a zero word, token length 9, then the tokens: tRefN with row
      // offset 0 and column offset 0xFF (-1), tInt 2, tMul.
      TBytes sharedBody{1, 0, 9, 0, 1, 1, 0, 0, 9, 0, 0x4C, 0x00, 0x00, 0xFF, 0xC0, 0x1E, 0x02, 0x00, 0x05};
      auto record = std::make_unique<TShrFmlaRecord>(RecordId::ShrFmla, sharedBody);
      record->SetKeyFrom(formula.get());
      shared.Add(std::move(record));
    }
    cells.AddCell(std::move(formula));
  }
  ExpandSharedFormulas(cells, shared);
  cells.EnsureRowRecords();
  for (int row = 1; row <= 9; ++row) {
    // Cell counts positions within the row, not columns: the formula in column 1 is the row's
    // first cell.
    auto& formula = static_cast<TFormulaRecord&>(*cells.CellRows.RowCells(row).Cell(0));
    EXPECT_EQ(formula.FormulaLength(), 9);
    // Tokens start at body offset 22, so the tRef's row is at 23 and its column at 25. For B5 (row
    // 4) they read 4 and 0.
    EXPECT_EQ(formula.GetWord(23), row);
    EXPECT_EQ(formula.GetByte(25), 0);
  }
  TMemoryRecordOutput out;
  cells.WriteTo(out);
  EXPECT_EQ(cells.StoredSizeForSave(false), static_cast<int64_t>(out.Bytes.size()));
  TBaseRecordList records;
  ReadAllRecords(out.Bytes, records);
  size_t formulas = 0;
  for (const auto& record : records) {
    EXPECT_NE(record->RecordId, RecordId::ShrFmla);
    formulas += record->RecordId == RecordId::Formula;
  }
  EXPECT_EQ(formulas, 9u);
}

}  // namespace
}  // namespace nuv2xls::test
