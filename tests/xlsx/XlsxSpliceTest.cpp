// The sheet splicer, the calculation chain and the references: each case's
// part before and after, byte for byte.
#include <gtest/gtest.h>

#include "xlsx/CalcChain.h"
#include "xlsx/CellRef.h"
#include "xlsx/SheetSplicer.h"
#include "xlsx/XlsxError.h"

using namespace nuv2xls;

namespace {

const std::string kHead = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
const std::string kTail = "</worksheet>";

// A numeric write leaves the text field empty; Text below leaves the number at 0.
TCellWrite Number(int row, int column, double value) { return {row, column, TXlsxValueKind::Number, value, {}}; }
TCellWrite Text(int row, int column, std::string text) {
  return {row, column, TXlsxValueKind::Text, 0, std::move(text)};
}

// One splice: the sheet part before, the writes applied to it in a single call, and the exact part
// expected afterwards.
struct TSpliceCase {
  const char* Title;
  std::string Before;
  std::vector<TCellWrite> Writes;
  std::string After;
};
// gtest finds this by argument-dependent lookup and prints the title for a failing case instead of
// a dump of the object's bytes.
void PrintTo(const TSpliceCase& c, std::ostream* out) { *out << c.Title; }

std::string Sheet(const std::string& body) { return kHead + body + kTail; }

// A replaced cell loses t="s" because its new number would otherwise be read as a shared string
// index. The spans attribute goes when cells land outside it: columns 1 and 5 against 2:4. A new
// cell takes the style of its row if that has one, else of its column. The dimension B2:C3 grows
// to A2:C5 for a write to A5, but A1 over empty sheet data becomes B2, not A1:B2. The last literal
// is split because \x01 followed by b would be read as one escape.
const TSpliceCase kCases[] = {
    {"an existing cell keeps its style and loses its type",
     Sheet(R"(<sheetData><row r="2"><c r="B2" s="3" t="s"><v>7</v></c></row></sheetData>)"),
     {Number(2, 2, 1.5)},
     Sheet(R"(<sheetData><row r="2"><c r="B2" s="3"><v>1.5</v></c></row></sheetData>)")},
    {"cells go before, between and after the existing ones",
     Sheet(R"(<sheetData><row r="1" spans="2:4"><c r="B1"/><c r="D1"/></row></sheetData>)"),
     {Number(1, 1, 1), Number(1, 3, 3), Number(1, 5, 5)},
     Sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"/><c r="C1"><v>3</v></c><c r="D1"/>)"
           R"(<c r="E1"><v>5</v></c></row></sheetData>)")},
    {"new rows before, between and after, in the column's style",
     Sheet(R"(<cols><col min="2" max="2" style="4"/></cols><sheetData><row r="3"><c r="A3"/></row>)"
           R"(<row r="6"><c r="A6"/></row></sheetData>)"),
     {Number(1, 2, 1), Number(4, 1, 4), Number(9, 2, 9)},
     Sheet(R"(<cols><col min="2" max="2" style="4"/></cols><sheetData><row r="1"><c r="B1" s="4"><v>1</v></c>)"
           R"(</row><row r="3"><c r="A3"/></row><row r="4"><c r="A4"><v>4</v></c></row><row r="6"><c r="A6"/>)"
           R"(</row><row r="9"><c r="B9" s="4"><v>9</v></c></row></sheetData>)")},
    {"an empty row and an empty sheet data are opened",
     Sheet(R"(<sheetData><row r="2" s="5" customFormat="1" /></sheetData>)"),
     {Number(2, 1, 2)},
     Sheet(R"(<sheetData><row r="2" s="5" customFormat="1"><c r="A2" s="5"><v>2</v></c></row></sheetData>)")},
    {"an empty sheet data",
     Sheet(R"(<sheetData/>)"),
     {Text(1, 1, " x ")},
     Sheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve"> x </t></is></c></row>)"
           R"(</sheetData>)")},
    {"rows and cells without numbers get them where it matters",
     Sheet(R"(<sheetData><row><c/><c/></row><row><c/></row></sheetData>)"),
     {Number(1, 2, 2)},
     Sheet(R"(<sheetData><row r="1"><c r="A1"/><c r="B1"><v>2</v></c></row><row><c/></row></sheetData>)")},
    {"a prefixed namespace is kept in new elements",
     R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
     R"(<x:row r="1"><x:c r="A1"/></x:row></x:sheetData></x:worksheet>)",
     {Text(1, 2, "a<b&c"), Number(2, 1, 0.1)},
     R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
     R"(<x:row r="1"><x:c r="A1"/><x:c r="B1" t="inlineStr"><x:is><x:t>a&lt;b&amp;c</x:t></x:is></x:c></x:row>)"
     R"(<x:row r="2"><x:c r="A2"><x:v>0.1</x:v></x:c></x:row></x:sheetData></x:worksheet>)"},
    {"the dimension grows to the cells written",
     Sheet(R"(<dimension ref="B2:C3"/><sheetData/>)"),
     {Number(5, 1, 1)},
     Sheet(R"(<dimension ref="A2:C5"/><sheetData><row r="5"><c r="A5"><v>1</v></c></row></sheetData>)")},
    {"only the first dimension and sheet data are the sheet's (found by fuzzing)",
     Sheet(R"(<dimension ref="A1"/><sheetData/><dimension ref="A1"/><sheetData/>)"),
     {Number(2, 2, 1)},
     Sheet(R"(<dimension ref="B2"/><sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData>)"
           R"(<dimension ref="A1"/><sheetData/>)")},
    {"characters XML cannot hold, and an empty text leaves the cell blank",
     Sheet(R"(<sheetData><row r="1"><c r="A1" s="2"><v>1</v></c></row></sheetData>)"),
     {Text(1, 1, ""), Text(1, 2,
                           std::string("a\x01"
                                       "b\r\xff",
                                       5))},
     Sheet("<sheetData><row r=\"1\"><c r=\"A1\" s=\"2\"/><c r=\"B1\" t=\"inlineStr\"><is><t>a_x0001_b&#13;"
           "\xEF\xBF\xBD</t></is></c></row></sheetData>")},
};

class Splice : public ::testing::TestWithParam<TSpliceCase> {};

}  // namespace

TEST_P(Splice, OnlyTheWrittenCellsRowsAndDimensionChange) {
  const TSpliceCase& c = GetParam();
  // The file, part and sheet names do not affect the result here; they serve the messages of
  // refused splices.
  const TSplicedSheet spliced = SpliceSheet(c.Before, c.Writes, "t.xlsx", "xl/worksheets/sheet1.xml", "S");
  EXPECT_EQ(spliced.Data, c.After);
  // No case overwrites a formula, so the report has to stay empty.
  EXPECT_TRUE(spliced.FormulasOverwritten.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Splice, ::testing::ValuesIn(kCases));

TEST(SpliceFormulas, AFormulaReplacedIsReportedOneSharedWithOthersRefused) {
  // A1 holds a formula of its own. B1 holds the text of a shared formula that serves B1:B3.
  const std::string sheet =
      Sheet(R"(<sheetData><row r="1"><c r="A1"><f>B1*2</f><v>4</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">)"
            R"(C1</f><v>1</v></c></row></sheetData>)");
  // Replacing an ordinary formula is allowed, but its cell is reported by row and column.
  const TSplicedSheet spliced = SpliceSheet(sheet, {Number(1, 1, 9)}, "t.xlsx", "p", "S");
  ASSERT_EQ(spliced.FormulasOverwritten.size(), 1u);
  EXPECT_EQ(spliced.FormulasOverwritten[0].Row, 1);
  EXPECT_EQ(spliced.FormulasOverwritten[0].Column, 1);
  try {
    // The other cells of B1:B3 take their formula from B1, so overwriting it would leave them
    // without one. The splice is refused instead.
    SpliceSheet(sheet, {Number(1, 2, 9)}, "t.xlsx", "p", "S");
    FAIL() << "a shared formula's cell was overwritten";
  } catch (const EXlsxError& e) {
    // The message must name both the cell and the range that shares the formula.
    EXPECT_NE(std::string(e.what()).find("cell B1 holds the formula that the cells B1:B3 share"), std::string::npos)
        << e.what();
  }
}

TEST(SpliceFormulas, RowsOrCellsOutOfOrderAreRefusedNamingThePlace) {
  // Row 3 before row 2, then cell C1 before B1. The splicer places new cells by position among the
  // existing ones, which only works in ascending order.
  for (const std::string& body : {std::string(R"(<sheetData><row r="3"/><row r="2"/></sheetData>)"),
                                  std::string(R"(<sheetData><row r="1"><c r="C1"/><c r="B1"/></row></sheetData>)")}) {
    try {
      SpliceSheet(Sheet(body), {Number(1, 1, 1), Number(2, 1, 1)}, "t.xlsx", "xl/worksheets/sheet1.xml", "Лист");
      FAIL() << body;
    } catch (const EXlsxError& e) {
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the workbook, sheet and part.
      EXPECT_EQ(std::string(e.what()).rfind("The workbook \"t.xlsx\", sheet \"Лист\" (xl/worksheets/sheet1.xml): ", 0),
                0u)
          << e.what();
    }
  }
}

TEST(CalcChain, CellsLeaveTheChainAndTheSheetTheyInheritedStays) {
  // A chain entry without i belongs to the sheet of the entry before it, so A2 is on sheet 2
  // through A1, and A3 switches to sheet 1.
  const std::string chain = R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                            R"(<c r="A1" i="2"/><c r="A2"/><c r="A3" i="1"/></calcChain>)";
  // Dropping A1 alone would leave A2 with no sheet number to inherit, so i="2" has to move onto
  // A2. A3 states its own and stays byte for byte.
  const auto kept = CalcChainWithout(chain, {{"2", "A1"}}, "t.xlsx", "xl/calcChain.xml");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                   R"(<c i="2" r="A2"/><c r="A3" i="1"/></calcChain>)");
  // When every cell leaves, the result is empty rather than a chain without entries. A2 is matched
  // here by the sheet it inherited.
  EXPECT_FALSE(CalcChainWithout(chain, {{"2", "A1"}, {"2", "A2"}, {"1", "A3"}}, "t.xlsx", "p"));
}

TEST(References, CellsAreasAndNamesTheWayWorkbooksWriteThem) {
  // The last cell of a sheet: X, F and D give 24 * 676 + 6 * 26 + 4 = 16384. The dollar signs are
  // accepted and dropped.
  EXPECT_EQ(ParseCellRef("$XFD$1048576")->Column, 16384);
  // One column too far, then row 0, then one row too far.
  EXPECT_FALSE(ParseCellRef("XFE1"));
  EXPECT_FALSE(ParseCellRef("A0"));
  EXPECT_FALSE(ParseCellRef("A1048577"));
  const auto columns = ParseAreaRef("$B:$C");
  ASSERT_TRUE(columns);
  // An area of whole columns gives no rows, so it runs to the last row of the sheet.
  EXPECT_EQ(columns->Last.Row, kXlsxLastRow);
  // Row first, then column: 28 is 26 + 2, hence AB.
  EXPECT_EQ(CellRefText(5, 28), "AB5");
  const auto quoted = ParseNameReference("'It''s Лист'!$B$5:$C$10");
  ASSERT_TRUE(quoted);
  // Inside a quoted sheet name a doubled apostrophe stands for one.
  EXPECT_EQ(quoted->Sheet, "It's Лист");
  EXPECT_EQ(quoted->Area.First.Row, 5);
  EXPECT_EQ(quoted->Area.Last.Column, 3);
  EXPECT_EQ(ParseNameReference("Сутки!$B$2")->Sheet, "Сутки");
  // Another workbook's sheet, a union of two areas, a lost reference, a function call and a
  // constant: none is a single area on a sheet of this workbook, so each gives no result.
  for (const char* text : {"[1]Sheet1!$A$1", "Sheet1!$A$1,Sheet1!$B$2", "Sheet1!#REF!", "SUM(Sheet1!A1:A3)", "42"})
    EXPECT_FALSE(ParseNameReference(text)) << text;
}
