// Defined names: text, rectangle and sheet from NAME records built here and
// from the fixtures, compared with the names as an independent reader decodes them.
#include "NameFixtureUtil.h"

#include "platform/Encoding.h"
#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

namespace nuv2xls::test {
namespace {

// Text may hold at most 255 characters because NameBody stores its length in one byte. Without
// Wide only the low byte of each character is written.
struct TNameLayout {
  std::u16string Text;
  bool Wide = false;
  bool BuiltIn = false;
  TBytes Formula;
};

// The text length lands at offset 3, the formula length at 4, the string option byte at 14 and the
// characters from 15. Some tests patch these offsets directly, so the order of the writes must
// stay. For example, a narrow one-letter name with a Ref3d token gives 15 + 1 + 7 = 23 bytes.
TBytes NameBody(const TNameLayout& layout) {
  TBytes body;
  PutWord(body, layout.BuiltIn ? 0x0020 : 0);
  body.push_back(0);
  body.push_back(static_cast<uint8_t>(layout.Text.size()));
  PutWord(body, static_cast<uint16_t>(layout.Formula.size()));
  PutWord(body, 0);
  PutWord(body, 0);
  PutDWord(body, 0);
  body.push_back(layout.Wide ? 1 : 0);
  for (char16_t ch : layout.Text) {
    if (layout.Wide)
      PutWord(body, ch);
    else
      body.push_back(static_cast<uint8_t>(ch));
  }
  body.insert(body.end(), layout.Formula.begin(), layout.Formula.end());
  return body;
}

// Eleven bytes: the token id, then both rows before both columns. The sheetRef value is an index
// into the EXTERNSHEET entries, not a sheet number.
TBytes Area3d(uint16_t sheetRef, uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2, uint8_t id = 0x3B) {
  TBytes t{id};
  for (uint16_t w : {sheetRef, r1, r2, c1, c2}) PutWord(t, w);
  return t;
}

TBytes Ref3d(uint16_t sheetRef, uint16_t row, uint16_t column, uint8_t id = 0x3A) {
  TBytes t{id};
  for (uint16_t w : {sheetRef, row, column}) PutWord(t, w);
  return t;
}

// The workbook itself (three sheets) and an external one; EXTERNSHEET entries
// 0: sheet 0, 1: sheet 1, 2: sheets 0-2, 3: the external book, 4: a deleted sheet.
void FillOwnBookReferences(TReferences& refs) {
  // The order of the AddBook calls matters, because the first number of each sheet reference below
  // is a book index.
  refs.AddBook(std::make_unique<TSupBookRecord>(0x01AE, TBytes{3, 0, 0x01, 0x04}));
  refs.AddBook(std::make_unique<TSupBookRecord>(0x01AE, TBytes{1, 0, 2, 0, 0, 'x'}));
  refs.AddSheetRef({0, 0, 0});
  refs.AddSheetRef({0, 1, 1});
  refs.AddSheetRef({0, 0, 2});
  refs.AddSheetRef({1, 0, 0});
  refs.AddSheetRef({0, 0xFFFF, 0xFFFF});
}

// Rows, columns and sheets count from zero, and -1 means the name gives no answer for that value.
struct TBoundsCase {
  const char* What;
  TBytes Formula;
  int Top, Bottom, Left, Right, Sheet;
};

// Bounds and sheet are answered separately: a span of sheets, an external book or a deleted sheet
// still yields rows and columns, but -1 as the sheet.
TEST(NameRecord, BoundsAndSheetByFirstToken) {
  TReferences refs;
  FillOwnBookReferences(refs);
  // The high column bits are flags, so 0xC000 | 4 must come back as column 4. Row 40000 must stay
  // unsigned; read as a signed word it would be -25536. In the formula with "+1" the first token
  // alone decides the result.
  const TBoundsCase cases[] = {
      {"Sheet2!$B$3:$D$10", Area3d(1, 2, 9, 1, 3), 2, 9, 1, 3, 1},
      {"Sheet1!$A$1", Ref3d(0, 0, 0), 0, 0, 0, 0, 0},
      {"Sheet1:Sheet3!$A$1:$B$2", Area3d(2, 0, 1, 0, 1), 0, 1, 0, 1, -1},
      {"value-class area, rows above 32767", Area3d(1, 40000, 65535, 0xC000 | 4, 0x8000 | 255, 0x5B), 40000, 65535, 4,
       255, 1},
      {"array-class cell", Ref3d(0, 7, 3, 0x7A), 7, 7, 3, 3, 0},
      {"external book", Area3d(3, 4, 5, 6, 7), 4, 5, 6, 7, -1},
      {"deleted sheet", Ref3d(4, 4, 0), 4, 4, 0, 0, -1},
      {"=Sheet1!$A$1+1", Concat({Ref3d(0, 0, 0), {0x1E, 1, 0, 0x03}}), 0, 0, 0, 0, 0},
      {"=5", {0x1E, 5, 0}, -1, -1, -1, -1, -1},
      {"2-D reference", {0x24, 1, 0, 1, 0}, -1, -1, -1, -1, -1},
      {"#REF! area", Area3d(0, 1, 2, 3, 4, 0x3D), -1, -1, -1, -1, -1},
      {"no formula", {}, -1, -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TNameRecord name(0x0018, NameBody({u"N", false, false, c.Formula}));
    EXPECT_EQ(name.TopRow(), c.Top);
    EXPECT_EQ(name.BottomRow(), c.Bottom);
    EXPECT_EQ(name.LeftColumn(), c.Left);
    EXPECT_EQ(name.RightColumn(), c.Right);
    EXPECT_EQ(name.RefSheet(refs), c.Sheet);
  }
}

// A built-in name keeps its one-character code as text instead of being expanded to a readable
// name.
TEST(NameRecord, TextsAsStored) {
  TNameRecord printArea(0x0018, NameBody({u"\x06", false, true, Area3d(0, 0, 31, 0, 5)}));
  EXPECT_EQ(printArea.NameText(), u"\x06");
  EXPECT_TRUE(printArea.IsBuiltIn());
  EXPECT_EQ(printArea.BottomRow(), 31);
  EXPECT_EQ(printArea.RightColumn(), 5);

  // Ten wide characters take 20 bytes, so the formula starts at 15 + 20 = 35. Counting characters
  // as bytes would look for it at 25.
  TNameRecord cyrillic(0x0018, NameBody({u"Итог_смены", true, false, Ref3d(1, 2, 1)}));
  EXPECT_EQ(cyrillic.NameText(), u"Итог_смены");
  EXPECT_EQ(cyrillic.TopRow(), 2);
  EXPECT_EQ(cyrillic.LeftColumn(), 1);

  // Each narrow byte becomes the code point of the same value; a conversion through a Windows code
  // page would change 0x80.
  TNameRecord narrow(0x0018, NameBody({u"a\u0080\u00e9\u00ff", false, false, Ref3d(0, 1, 2)}));
  EXPECT_EQ(narrow.NameText(), u"a\u0080\u00e9\u00ff");
  EXPECT_EQ(narrow.TopRow(), 1);
  EXPECT_EQ(narrow.LeftColumn(), 2);
}

TEST(NameRecord, RichAndPhoneticTextMovesTheFormula) {
  // Option byte 0x0C: a run count and a phonetic size follow the option byte.
  TBytes body = NameBody({u"", false, false, {}});
  // NameBody was given no text or formula, so both lengths are patched by hand, here and once the
  // token is appended.
  body[3] = 2;
  body[14] = 0x0C;
  PutWord(body, 1);   // runs
  PutDWord(body, 3);  // phonetic bytes
  // Two characters, one four-byte run and three phonetic bytes. With the six bytes of counts
  // before them, the formula starts at 15 + 6 + 9 = 30.
  body.insert(body.end(), {'a', 'b', 1, 0, 2, 0, 9, 9, 9});
  const TBytes token = Ref3d(0, 5, 6);
  body.insert(body.end(), token.begin(), token.end());
  body[4] = static_cast<uint8_t>(token.size());
  TNameRecord name(0x0018, body);
  EXPECT_EQ(name.FormulaOffset(), body.size() - token.size());
  EXPECT_EQ(name.TopRow(), 5);
  EXPECT_EQ(name.LeftColumn(), 6);
}

// The constructor accepts these bodies, and the failure appears only when a value is asked for.
TEST(NameRecord, BadBodiesFailWithoutReadingOutside) {
  TReferences refs;
  FillOwnBookReferences(refs);
  TBytes longName = NameBody({u"abc", true, false, {}});
  longName[3] = 40;  // characters beyond the body
  TNameRecord name1(0x0018, longName);
  EXPECT_EQ(FailureMessage([&] { name1.NameText(); }), RecordMessages::FileInvalid);

  TBytes cut = NameBody({u"abc", false, false, Area3d(1, 2, 9, 1, 3)});
  cut.resize(cut.size() - 3);  // the area token runs past the body
  // The length field still promises 11 formula bytes while 8 remain.
  TNameRecord name2(0x0018, cut);
  EXPECT_EQ(FailureMessage([&] { name2.TopRow(); }), RecordMessages::FileInvalid);
  EXPECT_EQ(FailureMessage([&] { name2.RefSheet(refs); }), RecordMessages::FileInvalid);

  // Three bytes end before the text length at offset 3, so neither the name nor its bounds can be
  // found.
  TNameRecord tooShort(0x0018, TBytes{0, 0, 0});
  EXPECT_EQ(FailureMessage([&] { tooShort.TopRow(); }), RecordMessages::FileInvalid);
  EXPECT_EQ(FailureMessage([&] { tooShort.NameText(); }), RecordMessages::FileInvalid);

  // This token is complete; the failure comes from looking up entry 9 among the five references.
  TNameRecord badRef(0x0018, NameBody({u"x", false, false, Ref3d(9, 0, 0)}));
  EXPECT_EQ(FailureMessage([&] { badRef.RefSheet(refs); }),
            "The index \"9\" of the property \"Sheet Reference\" is not in the range 0-4");
}

// Values holds top row, bottom row, left column, right column and sheet, in the order the fixture
// test collects its own results.
struct TExpectedName {
  int Index;
  std::string Text;
  bool Skip;
  int Values[5];
};

// Each line has eight tab-separated cells: fixture, name index, text and five values. The word
// "skip" in the fourth cell marks a name whose values are not compared.
std::map<std::string, std::vector<TExpectedName>> ExpectedNames() {
  const std::string listing = RunTestScript("name_expectations.py", NUV2XLS_FIXTURES_DIR);
  std::map<std::string, std::vector<TExpectedName>> names;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) f.push_back(cell);
    // Skipped names need all eight cells too, and getline yields no cell after a trailing tab, so
    // the last one must not be empty.
    if (f.size() != 8) throw std::runtime_error("bad line: " + line);
    TExpectedName name{std::stoi(f[1]), f[2], f[3] == "skip", {}};
    for (int i = 0; i < 5 && !name.Skip; ++i) name.Values[i] = std::stoi(f[3 + i]);
    names[f[0]].push_back(name);
  }
  return names;
}

// The minimum counts keep the test from passing on an empty or shortened listing.
TEST(NameRecord, FixtureNamesAnswerAsDecodedIndependently) {
  const auto expected = ExpectedNames();
  ASSERT_GE(expected.size(), 12u);
  size_t checked = 0, withSheet = 0;
  for (const auto& [fixture, names] : expected) {
    SCOPED_TRACE(fixture);
    const auto globals = LoadFixtureGlobals(WorkbookStream(fixture));
    // This must stop the test on a mismatch, since the indexes used below rely on both sides
    // having the same names.
    ASSERT_EQ(globals->Names.Count(), names.size());
    for (const auto& want : names) {
      const TNameRecord& name = *globals->Names.NameAt(want.Index);
      SCOPED_TRACE(want.Text);
      EXPECT_EQ(Utf16ToUtf8(name.NameText()), want.Text);
      // The text of a skipped name has already been compared; only its bounds and sheet are left
      // out.
      if (want.Skip) continue;
      const int got[5] = {name.TopRow(), name.BottomRow(), name.LeftColumn(), name.RightColumn(),
                          name.RefSheet(globals->References)};
      for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want.Values[i]) << "value " << i;
      ++checked;
      withSheet += want.Values[4] >= 0;
    }
  }
  EXPECT_GE(checked, 1000u);
  EXPECT_GE(withSheet, 150u);
}

TEST(NameRecord, FixtureRelativeAreas) {
  // Areas written with relative flags, which the independent reader shows
  // in R1C1 form: Sheet3!R1C1:R[-17]C26 and the hourly template's print area RC:R[16]C[5].
  const auto demo = LoadFixtureGlobals(WorkbookStream("real/names_demo_local_3d_builtin.xls"));
  const TNameRecord& a1z10 = *demo->Names.NameAt(0);
  EXPECT_EQ(a1z10.NameText(), u"A1Z10");
  EXPECT_EQ(a1z10.TopRow(), 0);
  // Relative offsets are returned as stored, without a base cell: R[-17] is the unsigned word
  // 65536 - 17 = 65519.
  EXPECT_EQ(a1z10.BottomRow(), 65519);
  EXPECT_EQ(a1z10.LeftColumn(), 0);
  EXPECT_EQ(a1z10.RightColumn(), 25);
  EXPECT_EQ(a1z10.RefSheet(demo->References), 2);

  const auto hourly = LoadFixtureGlobals(WorkbookStream("templates/Час_h1.xls"));
  const TNameRecord& printArea = *hourly->Names.NameAt(0);
  EXPECT_EQ(printArea.NameText(), u"\x06");
  EXPECT_EQ(printArea.TopRow(), 0);
  EXPECT_EQ(printArea.BottomRow(), 16);
  EXPECT_EQ(printArea.LeftColumn(), 0);
  EXPECT_EQ(printArea.RightColumn(), 5);
  EXPECT_EQ(printArea.RefSheet(hourly->References), 0);
}

}  // namespace
}  // namespace nuv2xls::test
