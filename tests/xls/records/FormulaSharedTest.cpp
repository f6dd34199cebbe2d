// Shared formulas: SHRFMLA keys, expansion of the formula cells that use
// them and the relocation of their tokens, on records built here and on the
// shared formulas of real Excel files.
#include "NameFixtureUtil.h"

#include "xls/records/FormulaTokens.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SharedFormulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace nuv2xls::test {
namespace {

// Checks how a formula cell that holds just a reference to a shared formula (tExp) is turned into
// a complete formula of its own. ExpFormula and Shared build the two sides; a SHRFMLA gets its key
// from the formula before it, goes into the list, and expansion looks it up by that key, copies
// its tokens and moves relative references to the cell. Small cases cover each token kind and
// broken input. For real files, ExpandFixtureSheet sorts a section into rows and numbers, and
// Evaluate recomputes simple formulas to compare them with the cached results.
uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// A formula cell holding only tExp (row, column of the shared formula's key cell).
std::unique_ptr<TFormulaRecord> ExpFormula(uint16_t row, uint16_t column, uint16_t keyRow, uint16_t keyColumn) {
  // The body comes to 22 fixed bytes plus 5 of tokens. This length of 27 matters: with one byte
  // more, the formula no longer counts as a user of a shared formula.
  TBytes body;
  PutWord(body, row);
  PutWord(body, column);
  PutWord(body, 15);
  body.insert(body.end(), {0, 0, 0, 0, 0, 0, 0x24, 0x40});  // the number 10
  PutWord(body, 0x0008);                                    // part of a shared formula
  PutDWord(body, 0);
  // The token length: one byte for tExp and two words for the key cell.
  PutWord(body, 5);
  body.push_back(0x01);
  PutWord(body, keyRow);
  PutWord(body, keyColumn);
  return std::make_unique<TFormulaRecord>(RecordId::Formula, body);
}

std::unique_ptr<TShrFmlaRecord> Shared(uint16_t firstRow, uint16_t lastRow, uint8_t firstColumn, uint8_t lastColumn,
                                       const TBytes& tokens, const TBytes& extra = {}) {
  // Resulting offsets: rows 0 and 2, columns 4 and 5 as single bytes, token length 8, tokens 10.
  TBytes body;
  PutWord(body, firstRow);
  PutWord(body, lastRow);
  body.push_back(firstColumn);
  body.push_back(lastColumn);
  PutWord(body, 0);  // uses
  // The length covers the tokens alone. Extra data follows them uncounted, so it can be found only
  // from the body's own length.
  PutWord(body, static_cast<uint16_t>(tokens.size()));
  body.insert(body.end(), tokens.begin(), tokens.end());
  body.insert(body.end(), extra.begin(), extra.end());
  return std::make_unique<TShrFmlaRecord>(RecordId::ShrFmla, body);
}

TBytes Tokens(const TFormulaRecord& formula) {
  // Stops at the stated token length, so extra data after the tokens is left out.
  return TBytes(formula.Data().begin() + 22, formula.Data().begin() + 22 + formula.FormulaLength());
}

// =A2*2 entered over B2:B10: tRefN (row offset 0, column offset -1, both relative), tInt 2, tMul.
const TBytes TimesTwo = {0x4C, 0x00, 0x00, 0xFF, 0xC0, 0x1E, 0x02, 0x00, 0x05};

TEST(FormulaShared, TimesTwoOverNineCells) {
  TShrFmlaRecordList shared;
  auto first = ExpFormula(1, 1, 1, 1);
  auto record = Shared(1, 9, 1, 1, TimesTwo);
  // Has to come before the formula is moved into its row list below, which leaves this pointer
  // null.
  record->SetKeyFrom(first.get());
  // The row goes in the upper 16 bits and the column in the lower: B2 is (1, 1), giving 65537.
  EXPECT_EQ(record->Key, 1u * 65536 + 1);
  shared.Add(std::move(record));

  std::vector<std::unique_ptr<TBaseRecordList>> rows;
  for (uint16_t row = 1; row <= 9; ++row) {
    rows.push_back(std::make_unique<TBaseRecordList>());
    // The first formula is the very one that gave the key; the others repeat (1, 1) in their tExp.
    rows.back()->Add(row == 1 ? std::move(first) : ExpFormula(row, 1, 1, 1));
  }
  for (auto& row : rows) {
    const int64_t before = row->StoredSize();
    ExpandSharedFormulasInRow(*row, shared);
    // Nine token bytes replace the five of tExp, and the row list's running size must follow the
    // change made to a record inside it.
    EXPECT_EQ(row->StoredSize(), before + 9 - 5);
    EXPECT_EQ(row->StoredSize(), (*row)[0]->StoredSize());
  }
  for (uint16_t row = 1; row <= 9; ++row) {
    SCOPED_TRACE(row);
    auto& formula = *rows[row - 1]->ItemAs<TFormulaRecord>(0);
    EXPECT_FALSE(SharedFormulaKey(formula));
    // Both bodies carry the same tokens, after 22 fixed bytes in the formula and 10 in the
    // SHRFMLA.
    EXPECT_EQ(formula.BodyLength(), shared[0]->BodyLength() + 12);
    // tRef to column A of the formula's own row, flags kept.
    EXPECT_EQ(Tokens(formula), (TBytes{0x44, uint8_t(row), 0x00, 0x00, 0xC0, 0x1E, 0x02, 0x00, 0x05}));
    // Expansion replaces tokens only; the cached 10 set by ExpFormula survives.
    EXPECT_EQ(formula.GetValue(), TVariant::FromDouble(10));
    // The shared bit stays although the formula is now complete; 0x0002 is the calculate-on-load
    // bit added on reading.
    EXPECT_EQ(formula.OptionFlags(), 0x0008 | 0x0002);
  }
  // B5 refers to A5.
  const TBytes b5 = Tokens(*rows[3]->ItemAs<TFormulaRecord>(0));
  EXPECT_EQ(Word(b5, 1), 4);
  EXPECT_EQ(b5[3], 0);
}

TEST(FormulaShared, ExtraDataTravelsWithTheTokens) {
  // =SUM({1,2}) style: tArray, whose constants follow the tokens.
  TShrFmlaRecordList shared;
  auto formula = ExpFormula(4, 2, 4, 2);
  // The token length is 8 while six more bytes follow, standing for the array's constants.
  auto record = Shared(4, 5, 2, 2, {0x60, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 2, 3});
  record->SetKeyFrom(formula.get());
  shared.Add(std::move(record));
  // Nonzero reports an expansion, where a formula left alone gives 0.
  EXPECT_NE(ExpandSharedFormula(*formula, shared), 0);
  EXPECT_EQ(formula->BodyLength(), 22 + 8 + 6);
  EXPECT_EQ(TBytes(formula->Data().end() - 6, formula->Data().end()), (TBytes{0, 0, 0, 1, 2, 3}));
}

TEST(FormulaShared, FormulasLeftAsTheyAre) {
  TShrFmlaRecordList shared;
  auto record = Shared(0, 3, 0, 0, TimesTwo);
  // Key (0, 0) differs from the (7, 7) named by the formula below, so the lookup finds nothing.
  record->Key = TShrFmlaRecord::KeyOf(0, 0);
  shared.Add(std::move(record));

  auto arrayFormula = ExpFormula(7, 7, 7, 7);  // a tExp of an array formula: no SHRFMLA with its key
  const TBytes before = arrayFormula->Data().ToVector();
  EXPECT_EQ(ExpandSharedFormula(*arrayFormula, shared), 0);
  EXPECT_EQ(arrayFormula->Data(), before);

  TBytes longer = before;
  longer.push_back(0);  // 28 bytes: not a shared formula's stand-in
  TFormulaRecord own(RecordId::Formula, longer);
  longer[20] = 6;
  EXPECT_FALSE(SharedFormulaKey(own));
}

TEST(FormulaShared, KeysSortedOnLookup) {
  TShrFmlaRecordList shared;
  // Added out of order on purpose, with the largest key second, so a lookup that relies on order
  // works only after sorting.
  for (uint32_t key : {5u, 65536u * 3 + 2, 1u, 65536u}) {
    auto record = Shared(0, 0, 0, 0, {0x1E, uint8_t(key), 0});
    record->Key = key;
    shared.Add(std::move(record));
  }
  // Add just marks the list as unsorted; the first Find sorts it.
  EXPECT_FALSE(shared.KeysSorted);
  ASSERT_NE(shared.Find(65536u * 3 + 2), nullptr);
  EXPECT_EQ(shared.Find(65536u * 3 + 2)->Key, 65536u * 3 + 2);
  EXPECT_TRUE(shared.KeysSorted);
  EXPECT_EQ(shared.Find(1)->Key, 1u);
  // A missing key between existing ones (1 and 5) gives null, not a neighbour.
  EXPECT_EQ(shared.Find(2), nullptr);
  auto later = Shared(0, 0, 0, 0, {});
  later->Key = 2;
  shared.Add(std::move(later));
  // Adding after a lookup clears the mark again; without that, the search for key 2 could miss the
  // new record at the end.
  EXPECT_FALSE(shared.KeysSorted);
  EXPECT_EQ(shared.Find(2)->Key, 2u);

  TShrFmlaRecord orphan(RecordId::ShrFmla, TBytes(10));
  // A SHRFMLA with no formula before it has no key cell, which makes the file invalid.
  EXPECT_EQ(FailureMessage([&] { orphan.SetKeyFrom(nullptr); }), RecordMessages::FileInvalid);
  orphan.Key = 77;
  // The key is not part of the record's bytes, so Clone has to copy it separately.
  EXPECT_EQ(static_cast<TShrFmlaRecord&>(*orphan.Clone()).Key, 77u);
}

struct TRelocation {
  const char* What;
  TBytes Tokens;
  TBytes Expected;
};

// In the byte after a column, 0x80 marks a relative row and 0x40 a relative column; just those
// parts are moved. For tRefN with offsets -2 and -1, the cell (10, 3) gives row 8 and column 2,
// and the id drops from 0x2C to 0x24. Rows wrap at 65536 (65535 + 10 gives 9) and columns at 256
// (254 + 3 gives 1). The 3d tokens keep their leading sheet word.
TEST(FormulaShared, RelocationOfEveryReferenceKind) {
  // Relocated for the cell at row 10, column 3.
  const TRelocation cases[] = {
      {"tRef absolute", {0x24, 5, 0, 2, 0x00}, {0x24, 5, 0, 2, 0x00}},
      {"tRef row relative", {0x44, 5, 0, 2, 0x80}, {0x44, 15, 0, 2, 0x80}},
      {"tRef column relative", {0x64, 5, 0, 2, 0x40}, {0x64, 5, 0, 5, 0x40}},
      {"tRefN negative offsets", {0x2C, 0xFE, 0xFF, 0xFF, 0xC0}, {0x24, 8, 0, 2, 0xC0}},
      {"tRefN wraps", {0x4C, 0xFF, 0xFF, 0xFE, 0xC0}, {0x44, 9, 0, 1, 0xC0}},
      {"tAreaN mixed", {0x4D, 0, 0, 2, 0, 0, 0x80, 1, 0x40}, {0x45, 10, 0, 2, 0, 0, 0x80, 4, 0x40}},
      {"tArea absolute", {0x25, 1, 0, 2, 0, 3, 0, 4, 0}, {0x25, 1, 0, 2, 0, 3, 0, 4, 0}},
      {"tRefErr", {0x2A, 1, 0, 1, 0xC0}, {0x2A, 11, 0, 4, 0xC0}},
      {"tAreaErr", {0x2B, 1, 0, 1, 0, 1, 0xC0, 1, 0xC0}, {0x2B, 11, 0, 11, 0, 4, 0xC0, 4, 0xC0}},
      {"tRef3d", {0x3A, 2, 0, 1, 0, 1, 0xC0}, {0x3A, 2, 0, 11, 0, 4, 0xC0}},
      {"tRefErr3d", {0x5C, 2, 0, 1, 0, 1, 0x80}, {0x5C, 2, 0, 11, 0, 1, 0x80}},
      {"tArea3d", {0x3B, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0}, {0x3B, 1, 0, 10, 0, 0, 0, 3, 0xC0, 0, 0}},
      {"tAreaErr3d", {0x7D, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}, {0x7D, 1, 0, 0, 0, 10, 0, 0, 0, 3, 0xC0}},
      {"row wraps modulo 65536", {0x24, 0xFF, 0xFF, 0, 0x80}, {0x24, 9, 0, 0, 0x80}},
      {"column wraps within 8 bits", {0x24, 0, 0, 0xFE, 0x40}, {0x24, 0, 0, 1, 0x40}},
      {"tokens stepped over",
       {0x17, 2,    0,    'a', 'b',  0x17, 1, 1,    0x2C, 0x04, 0x19, 0x04, 1, 0,    2,   0, 4,    0,
        0x1C, 7,    0x1D, 1,   0x1E, 1,    0, 0x1F, 0,    0,    0,    0,    0, 0,    0,   0, 0x21, 1,
        0,    0x42, 2,    4,   0,    0x29, 5, 0,    0x23, 1,    0,    0,    0, 0x59, 0,   0, 1,    0,
        0,    0,    0x02, 0,   0,    0,    0, 0x03, 0x15, 0x16, 0x2C, 0,    0, 0,    0x40},
       {0x17, 2,    0,    'a', 'b',  0x17, 1, 1,    0x2C, 0x04, 0x19, 0x04, 1, 0,    2,   0, 4,    0,
        0x1C, 7,    0x1D, 1,   0x1E, 1,    0, 0x1F, 0,    0,    0,    0,    0, 0,    0,   0, 0x21, 1,
        0,    0x42, 2,    4,   0,    0x29, 5, 0,    0x23, 1,    0,    0,    0, 0x59, 0,   0, 1,    0,
        0,    0,    0x02, 0,   0,    0,    0, 0x03, 0x15, 0x16, 0x24, 0,    0, 3,    0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TBytes tokens = c.Tokens;
    // Works in place, as no token changes its size. In the last case the string operand holds
    // 0x2C, which looks like a tRefN and must stay; the real tRefN at the end moves only if each
    // token before it was stepped over by its right length.
    RelocateFormulaTokens(tokens.data(), tokens.size(), 10, 3);
    EXPECT_EQ(tokens, c.Expected);
  }
}

TEST(FormulaShared, UnsupportedTokensFailWithTheirMessage) {
  struct TCase {
    uint8_t Token;
    const char* Message;
  };
  const TCase cases[] = {
      {0x26, "Formula at Row 5, column 2 is not supported. Token Id: 0x26"},  // tMemArea
      {0x47, "Formula at Row 5, column 2 is not supported. Token Id: 0x47"},  // tMemErr, value class
      {0x28, "Formula at Row 5, column 2 is not supported. Token Id: 0x28"},  // tMemNoMem
      {0x2E, "Formula at Row 5, column 2 is not supported. Token Id: 0x2e"},  // tMemAreaN
      {0x49, "Formula at Row 5, column 2 is not supported. Token Id: 0x49"},  // tMemFunc, value class
      {0x18, "Formula at Row 5, column 2 is not supported. Token Id: 0x18"},
      {0x00, "Formula at Row 5, column 2 is not supported. Token Id: 0x 0"},
      {0x9A, "Formula at Row 5, column 2 is not supported. Token Id: 0x9a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Token));
    TShrFmlaRecordList shared;
    // A valid tInt comes first, so the walk has to reach the bad token. The zeros after it leave
    // enough bytes that the failure is due to the id and not to the end of the data.
    auto record = Shared(4, 9, 1, 1, {0x1E, 1, 0, c.Token, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    record->Key = TShrFmlaRecord::KeyOf(4, 1);
    shared.Add(std::move(record));
    auto formula = ExpFormula(4, 1, 4, 1);
    const TBytes before = formula->Data().ToVector();
    // The message counts from 1, so cell (4, 1) is row 5, column 2. The id is padded with a space
    // to two places, which is why 0 appears as "0x 0".
    EXPECT_EQ(FailureMessage([&] { ExpandSharedFormula(*formula, shared); }), c.Message);
    EXPECT_EQ(formula->Data(), before) << "a failed expansion leaves the formula as it was";
  }
}

TEST(FormulaShared, BadSharedFormulasAreInvalid) {
  struct TCase {
    const char* What;
    TBytes Body;  // SHRFMLA body
  };
  TBytes lengthBeyond = Shared(0, 0, 0, 0, {0x1E, 1, 0})->Data().ToVector();
  // Offset 8 is the low byte of the token length: 40 is claimed where 3 bytes follow.
  lengthBeyond[8] = 40;
  const TCase cases[] = {
      {"formula length beyond the body", lengthBeyond},
      {"token walk past the end", Shared(0, 0, 0, 0, {0x1E, 1, 0, 0x24, 1, 0})->Data().ToVector()},
      {"string token past the end", Shared(0, 0, 0, 0, {0x17, 9, 0, 'a'})->Data().ToVector()},
      {"string header past the end", Shared(0, 0, 0, 0, {0x17})->Data().ToVector()},
      {"choose table past the end", Shared(0, 0, 0, 0, {0x19, 0x04, 50, 0, 0, 0})->Data().ToVector()},
      {"body too short for a length", TBytes(9, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TShrFmlaRecordList shared;
    auto record = std::make_unique<TShrFmlaRecord>(RecordId::ShrFmla, c.Body);
    // Matches the tExp of the formula at (0, 0), so the lookup succeeds and the failure comes from
    // the body itself.
    record->Key = 0;
    shared.Add(std::move(record));
    auto formula = ExpFormula(0, 0, 0, 0);
    EXPECT_EQ(FailureMessage([&] { ExpandSharedFormula(*formula, shared); }), RecordMessages::FileInvalid);
  }
}

// ---- Real files -----------------------------------------------------------

double DecodeRK(uint32_t rk) {
  double value;
  // Bit 1 marks an integer in the upper 30 bits, with its sign kept by the signed shift. Bit 0
  // asks for division by 100. For 0x13, both are set and 19 >> 2 is 4, giving 0.04.
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    // Otherwise the upper 30 bits are the top of a double whose remaining 34 bits are zero.
    const uint64_t bits = uint64_t(rk & ~3u) << 32;
    std::memcpy(&value, &bits, 8);
  }
  return (rk & 1) ? value / 100 : value;
}

struct TFixtureSheet {
  // Indexed by row number; a row without formulas stays a null pointer, so users test each entry
  // first.
  std::vector<std::unique_ptr<TBaseRecordList>> Rows;  // the formula cells, by row
  std::map<std::pair<int, int>, double> Numbers;       // every numeric cell and result
  size_t Shared = 0;
  size_t UsingShared = 0;
};

// Reads one sheet as the sheet loader does for formulas and expands its shared formulas.
TFixtureSheet ExpandFixtureSheet(TBaseRecordList& section) {
  TFixtureSheet sheet;
  TShrFmlaRecordList shared;
  TFormulaRecord* last = nullptr;
  for (size_t i = 0; i < section.Count(); ++i) {
    TBaseRecord* record = section[i];
    const TBytes b = record->Data().ToVector();
    switch (record->RecordId) {
      case RecordId::Number: sheet.Numbers[{Word(b, 0), Word(b, 2)}] = record->GetDouble(6); break;
      case RecordId::Rk: sheet.Numbers[{Word(b, 0), Word(b, 2)}] = DecodeRK(record->GetDWord(6)); break;
      case RecordId::MulRk:
        // After row and first column come groups of 6 bytes, a format word and an RK value, and
        // the last column closes the body. With three cells the body is 24 bytes and the groups
        // start at 4, 10 and 16.
        for (size_t at = 4, column = Word(b, 2); at + 6 <= b.size() - 2; at += 6, ++column)
          sheet.Numbers[{Word(b, 0), int(column)}] = DecodeRK(record->GetDWord(at + 2));
        break;
      case RecordId::Formula: {
        auto* formula = static_cast<TFormulaRecord*>(record);
        last = formula;
        sheet.UsingShared += SharedFormulaKey(*formula).has_value();
        break;
      }
      case RecordId::ShrFmla: {
        // Extraction closes the gap, so the index steps back and the loop's increment lands on the
        // record that moved into this place.
        auto owned = section.Extract(i--);
        auto* shrfmla = static_cast<TShrFmlaRecord*>(owned.release());
        // The formula is still owned by the section here; formulas are moved out only after this
        // loop, so the pointer holds.
        shrfmla->SetKeyFrom(last);
        shared.Add(std::unique_ptr<TBaseRecord>(shrfmla));
        ++sheet.Shared;
        break;
      }
      default: break;
    }
  }
  // The formula cells move into row lists, in the order they were read.
  TBaseRecordList& records = section;
  // The index does not advance after an extraction, since the next record has slid into the same
  // position.
  for (size_t i = 0; i < records.Count();) {
    if (records[i]->RecordId != RecordId::Formula) {
      ++i;
      continue;
    }
    const uint16_t row = Word(records[i]->Data().ToVector(), 0);
    if (sheet.Rows.size() <= row) sheet.Rows.resize(row + 1);
    if (!sheet.Rows[row]) sheet.Rows[row] = std::make_unique<TBaseRecordList>();
    sheet.Rows[row]->Add(records.Extract(i));
  }
  // Runs after the whole section was read, when each SHRFMLA is in the list.
  for (auto& row : sheet.Rows)
    if (row) ExpandSharedFormulasInRow(*row, shared);
  for (auto& row : sheet.Rows)
    for (size_t i = 0; row && i < row->Count(); ++i) {
      auto* formula = row->ItemAs<TFormulaRecord>(i);
      const TVariant value = formula->GetValue();
      // Cached numbers are added so that formulas referring to other formulas can be evaluated.
      // Text, boolean and error results stay out.
      if (value.Kind() == TVarKind::Double) sheet.Numbers[{formula->Row(), formula->Column()}] = value.ToDouble();
    }
  return sheet;
}

// Evaluates the arithmetic formulas over cell references and numbers; none
// when the formula holds anything else.
std::optional<double> Evaluate(const TFormulaRecord& formula, const std::map<std::pair<int, int>, double>& numbers) {
  const TBytes tokens = Tokens(formula);
  std::vector<double> stack;
  for (size_t at = 0; at < tokens.size();) {
    const uint8_t id = tokens[at];
    // The mask drops the class bits, so 0x24, 0x44 and 0x64 match. The lower bound keeps out 0x04,
    // which is subtraction.
    if ((id & 0x9F) == 0x04 && id >= 0x20) {  // tRef, any class
      const auto found = numbers.find({Word(tokens, at + 1), tokens[at + 3]});
      // A reference to a blank or non-numeric cell gives no result, so the formula is skipped and
      // not compared with a guess.
      if (found == numbers.end()) return std::nullopt;
      stack.push_back(found->second);
      at += 5;
    } else if (id == 0x1E) {
      stack.push_back(Word(tokens, at + 1));
      at += 3;
    } else if (id == 0x1F) {
      double value;
      std::memcpy(&value, tokens.data() + at + 1, 8);
      stack.push_back(value);
      at += 9;
    } else if (id >= 0x03 && id <= 0x06 && stack.size() >= 2) {
      // The right operand is on top. The left one is overwritten in place with the result, so 7,
      // 2, tSub leaves 5.
      const double right = stack.back();
      stack.pop_back();
      double& left = stack.back();
      left = id == 0x03 ? left + right : id == 0x04 ? left - right : id == 0x05 ? left * right : left / right;
      ++at;
    } else if (id == 0x15) {
      // Parentheses (tParen) have no effect on a postfix calculation.
      ++at;
    } else {
      return std::nullopt;
    }
  }
  // A complete formula leaves exactly one value.
  if (stack.size() != 1) return std::nullopt;
  return stack[0];
}

TEST(FormulaShared, FixtureSharedFormulasExpandToWhatExcelComputed) {
  // Every expanded formula that is plain arithmetic over cells must give
  // the result Excel cached for its cell: a wrongly relocated reference
  // points at another cell and gives another number.
  size_t expanded = 0, evaluated = 0, sharedRecords = 0;
  for (const char* name : {"real/charts_embedded_chartsheet_comments.xls", "real/comments_129_notes.xls",
                           "real/comments_stress_mac2011_vba.xls", "real/condformat_cf12.xls",
                           "real/cyrillic_numfmt_vba.xls", "real/formulas_stress_mac2011_pivot.xls",
                           "real/names_cyrillic_113.xls", "real/sst_continue_rich_comments.xls"}) {
    SCOPED_TRACE(name);
    const auto sections = ReadSections(WorkbookStream(name));
    // Section 0 holds the workbook globals, so sheets start at 1.
    for (size_t s = 1; s < sections.size(); ++s) {
      const TFixtureSheet sheet = ExpandFixtureSheet(*sections[s]);
      sharedRecords += sheet.Shared;
      for (const auto& row : sheet.Rows)
        for (size_t i = 0; row && i < row->Count(); ++i) {
          const auto& formula = *row->ItemAs<TFormulaRecord>(i);
          // This bit survives expansion and so still picks out the cells that used a shared
          // formula.
          if (!(formula.OptionFlags() & 0x0008)) continue;
          EXPECT_FALSE(SharedFormulaKey(formula)) << "row " << formula.Row() << " col " << formula.Column();
          ++expanded;
          const auto value = Evaluate(formula, sheet.Numbers);
          const auto cached = sheet.Numbers.find({formula.Row(), formula.Column()});
          // Formulas outside plain arithmetic, or without a numeric result, count as expanded but
          // not as evaluated.
          if (!value || cached == sheet.Numbers.end()) continue;
          EXPECT_NEAR(*value, cached->second, 1e-9 * std::max(1.0, std::fabs(cached->second)))
              << "row " << formula.Row() << " col " << formula.Column();
          ++evaluated;
        }
    }
  }
  // Lower bounds that keep the test from passing when few shared formulas are found or nearly all
  // are skipped by Evaluate.
  EXPECT_GE(sharedRecords, 90u);
  EXPECT_GE(expanded, 900u);
  EXPECT_GE(evaluated, 300u);
}

// The references of a few cells as LibreOffice shows their formulas.
TEST(FormulaShared, FixtureCellsReferToTheCellsTheProgramShows) {
  struct TCase {
    const char* Fixture;
    size_t Section;
    int Row, Column;
    // In token order, which for these formulas is the order they are typed in: C1/B1 lists C1
    // first.
    std::vector<std::pair<int, int>> Refs;  // (row, column), 0-based
  };
  const TCase cases[] = {
      // Sheet4 of the comments workbook: A5 = A4+A3, B37 = B36+B35 (Fibonacci and Lucas).
      {"real/comments_stress_mac2011_vba.xls", 4, 4, 0, {{3, 0}, {2, 0}}},
      {"real/comments_stress_mac2011_vba.xls", 4, 36, 1, {{35, 1}, {34, 1}}},
      // Sheet1 of the charts workbook: D1 = C1/B1, F7 = E7/B7,
      // C2 = M2+N2+...+X2+AA2+Y2+Z2+AB2+L2+AC2+AD2.
      {"real/charts_embedded_chartsheet_comments.xls", 1, 0, 3, {{0, 2}, {0, 1}}},
      {"real/charts_embedded_chartsheet_comments.xls", 1, 6, 5, {{6, 4}, {6, 1}}},
      {"real/charts_embedded_chartsheet_comments.xls",
       1,
       1,
       2,
       {{1, 12},
        {1, 13},
        {1, 14},
        {1, 15},
        {1, 16},
        {1, 17},
        {1, 18},
        {1, 19},
        {1, 20},
        {1, 21},
        {1, 22},
        {1, 23},
        {1, 26},
        {1, 24},
        {1, 25},
        {1, 27},
        {1, 11},
        {1, 28},
        {1, 29}}},
      // Sheet1 of the notes workbook: E1 = 1+D1, A4 = A3+1.
      {"real/comments_129_notes.xls", 1, 0, 4, {{0, 3}}},
      {"real/comments_129_notes.xls", 1, 3, 0, {{2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Fixture) + " " + std::to_string(c.Row) + "," + std::to_string(c.Column));
    // Read anew for each case, because ExpandFixtureSheet takes records out of the section it is
    // given.
    const auto sections = ReadSections(WorkbookStream(c.Fixture));
    const TFixtureSheet sheet = ExpandFixtureSheet(*sections[c.Section]);
    ASSERT_LT(size_t(c.Row), sheet.Rows.size());
    const TFormulaRecord* found = nullptr;
    // A row without formulas is null; the search then finds nothing and the assertion below
    // reports it.
    for (size_t i = 0; sheet.Rows[c.Row] && i < sheet.Rows[c.Row]->Count(); ++i)
      if (sheet.Rows[c.Row]->ItemAs<TFormulaRecord>(i)->Column() == c.Column)
        found = sheet.Rows[c.Row]->ItemAs<TFormulaRecord>(i);
    ASSERT_NE(found, nullptr);
    const TBytes tokens = Tokens(*found);
    std::vector<std::pair<int, int>> refs;
    for (size_t at = 0; at < tokens.size();) {
      const uint8_t id = tokens[at];
      if (id >= 0x20 && (id & 0x1F) == 0x04) {
        refs.push_back({Word(tokens, at + 1), tokens[at + 3]});
        at += 5;
      } else {
        // Enough for these formulas, which besides references hold tInt (3 bytes) and single-byte
        // operators. A case with longer tokens would need their sizes here.
        at += id == 0x1E ? 3 : 1;
      }
    }
    EXPECT_EQ(refs, c.Refs);
  }
}

}  // namespace
}  // namespace nuv2xls::test
