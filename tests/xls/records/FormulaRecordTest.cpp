// Formula cells: cached results, the calculate-on-load bit, the STRING record
// a formula writes itself, ARRAY and TABLE ownership, cloning and sizes.
#include "NameFixtureUtil.h"

#include "xls/records/FormulaRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace nuv2xls::test {
namespace {

// Checks a formula record by itself: how its 8 result bytes become a cached value, which records
// it writes after itself, and how its sizes and copies follow. Bodies are put together by
// FormulaBody with NumberResult or SpecialResult, turned back into bytes by Write and then
// compared or parsed again. The STRING record that follows a text result is made from the cached
// value at writing time, so that value has to be set before writing or measuring. The last test
// repeats this on real sheets and expects the STRING bytes the files held.
uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// A FORMULA body: row, column, format 15, the 8 result bytes, flags, the tokens.
TBytes FormulaBody(uint16_t row, uint16_t column, const TBytes& result, uint16_t flags, const TBytes& tokens) {
  // Resulting offsets: row 0, column 2, format 4, result 6, flags 14, a double word at 16, token
  // length 20, tokens 22. The tests below rely on these numbers.
  TBytes body;
  PutWord(body, row);
  PutWord(body, column);
  PutWord(body, 15);
  body.insert(body.end(), result.begin(), result.end());
  PutWord(body, flags);
  // A value other than zero, so that tests comparing bytes notice whether it is kept, as on
  // writing, or cleared, as in a clone.
  PutDWord(body, 0x12345678);
  PutWord(body, static_cast<uint16_t>(tokens.size()));
  body.insert(body.end(), tokens.begin(), tokens.end());
  return body;
}

TBytes NumberResult(double value) {
  TBytes bytes(8);
  // Copies the host's own representation, which matches the file's byte order on a little-endian
  // machine.
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// 0xFFFF in the last two bytes marks a result that is not a number. Byte 0 is then the kind (0
// text, 1 boolean, 2 error, 3 empty text) and byte 2 the boolean or error code.
TBytes SpecialResult(uint8_t type, uint8_t code) { return {type, 0, code, 0, 0, 0, 0xFF, 0xFF}; }

// The tokens of =1+1 in postfix order: tInt 1, tInt 1, tAdd. Seven bytes, giving a body of 29.
const TBytes OnePlusOne = {0x1E, 1, 0, 0x1E, 1, 0, 0x03};

TBytes Write(TBaseRecord& record) {
  TMemoryRecordOutput out;
  record.WriteTo(out);
  return out.Bytes;
}

TEST(FormulaRecord, CachedResults) {
  struct TCase {
    const char* What;
    TBytes Result;
    TVariant Expected;
  };
  const TCase cases[] = {
      {"number 42", NumberResult(42), TVariant::FromDouble(42)},
      {"negative fraction", NumberResult(-0.125), TVariant::FromDouble(-0.125)},
      {"true", SpecialResult(1, 1), TVariant::FromBool(true)},
      {"false", SpecialResult(1, 0), TVariant::FromBool(false)},
      {"boolean other than 1", SpecialResult(1, 2), TVariant::FromBool(false)},
      {"#NULL!", SpecialResult(2, 0), TVariant::FromWide(u"#NULL!")},
      {"#DIV/0!", SpecialResult(2, 7), TVariant::FromWide(u"#DIV/0!")},
      {"#VALUE!", SpecialResult(2, 15), TVariant::FromWide(u"#VALUE!")},
      {"#REF!", SpecialResult(2, 23), TVariant::FromWide(u"#REF!")},
      {"#NAME?", SpecialResult(2, 29), TVariant::FromWide(u"#NAME?")},
      {"#NUM!", SpecialResult(2, 36), TVariant::FromWide(u"#NUM!")},
      {"#N/A", SpecialResult(2, 42), TVariant::FromWide(u"#N/A")},
      {"error code 99", SpecialResult(2, 99), TVariant()},
      {"text before its STRING record", SpecialResult(0, 0), TVariant()},
      {"empty text", SpecialResult(3, 0), TVariant()},
      {"unknown type", SpecialResult(9, 0), TVariant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TFormulaRecord formula(RecordId::Formula, FormulaBody(3, 4, c.Result, 0x0001, OnePlusOne));
    EXPECT_EQ(formula.GetValue(), c.Expected);
    EXPECT_EQ(formula.OptionFlags(), 0x0003);  // calculate on load added
  }
}

TEST(FormulaRecord, ShortBodyIsInvalid) {
  try {
    // The fixed part up to the tokens takes 22 bytes, so 21 is the longest body that must be
    // refused.
    TFormulaRecord formula(RecordId::Formula, TBytes(21));
    ADD_FAILURE() << "accepted";
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Record with ID 0x6 is invalid");
  }
}

TEST(FormulaRecord, NumberWrittenWithoutString) {
  const TBytes body = FormulaBody(0, 0, NumberResult(42), 0, OnePlusOne);
  TFormulaRecord formula(RecordId::Formula, body);
  TBytes expected = Rec(RecordId::Formula, body);
  // 4 header bytes plus offset 14 is the low byte of the flags, where 0x02 asks for calculation on
  // load. Everything else is written as it was read.
  expected[4 + 14] |= 0x02;
  EXPECT_EQ(Write(formula), expected);
  EXPECT_EQ(formula.StoredSize(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(formula.StoredSizeForSave(false), formula.StoredSize());
  // A number never gets a STRING record, whatever value is set as cached.
  formula.SetCachedValue(TVariant::FromWide(u"text"));
  // Whether a STRING follows depends on the result bytes in the record, not on the type of the
  // cached value.
  EXPECT_EQ(Write(formula), expected);
}

// The records a formula writes, read back: the FORMULA, then the STRING with its text.
std::u16string StringWrittenAfter(TFormulaRecord& formula, size_t& continues) {
  TBaseRecordList records;
  const TBytes bytes = Write(formula);
  EXPECT_EQ(formula.StoredSize(), static_cast<int64_t>(bytes.size()));
  ReadAllRecords(bytes, records);
  EXPECT_EQ(records.Count(), 2u);
  auto* string = dynamic_cast<TStringRecord*>(records[1]);
  // A text no case expects, so the caller's comparison fails. The count is left untouched and
  // shows the caller's starting value.
  if (!string) return u"<no STRING record>";
  continues = 0;
  // The qualified call counts the FORMULA body alone; the override also includes what the formula
  // writes after it, which is added here piece by piece.
  int64_t payload = formula.TBaseRecord::PayloadSize() + string->BodyLength();
  for (const TBaseRecord* c = string->Continuation(); c; c = c->Continuation()) {
    ++continues;
    // In the STRING the option byte follows the two-byte character count; a CONTINUE has no count,
    // so it comes first there.
    EXPECT_EQ(c->Data()[0], string->Data()[2]) << "each CONTINUE starts with the option byte";
    payload += c->BodyLength();
  }
  EXPECT_EQ(formula.PayloadSize(), payload);
  return string->Text();
}

TEST(FormulaRecord, TextResultWrittenAsStringRecord) {
  struct TCase {
    const char* What;
    std::u16string Text;
    size_t Continues;
  };
  std::u16string cyrillic;
  // Runs through the 32 letters from а to я, so a piece lost or repeated at a record border would
  // usually show in the text.
  for (int i = 0; i < 10000; ++i) cyrillic += static_cast<char16_t>(u'а' + i % 32);
  const TCase cases[] = {
      {"short", u"итог", 0},
      {"empty", u"", 0},
      {"8-bit at the limit", std::u16string(8216, u'x'), 0},
      {"8-bit one over", std::u16string(8217, u'x'), 1},
      {"10,000 Cyrillic", cyrillic, 2},
      {"40,000 Latin-1", std::u16string(40000, u'\u00e9'), 4},
  };
  // The STRING takes up to 8,216 bytes of text. The Cyrillic case needs 20,000 bytes, leaving
  // 11,784, more than the 8,224 a BIFF8 record can hold, hence two CONTINUE records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TFormulaRecord formula(RecordId::Formula, FormulaBody(1, 1, SpecialResult(0, 0), 0, OnePlusOne));
    formula.SetCachedValue(TVariant::FromWide(c.Text));
    // An impossible count, so a helper that returned early cannot look like zero CONTINUE records.
    size_t continues = 99;
    EXPECT_EQ(StringWrittenAfter(formula, continues), c.Text);
    EXPECT_EQ(continues, c.Continues);
    EXPECT_EQ(formula.GetValue(), TVariant::FromWide(c.Text));
  }
}

TEST(FormulaRecord, UTF8TextResultWrittenAsUTF16) {
  TFormulaRecord formula(RecordId::Formula, FormulaBody(1, 1, SpecialResult(0, 0), 0, OnePlusOne));
  // The cached value may be held as UTF-8. It has to be converted on writing, or the Cyrillic
  // letters would come out as pairs of wrong characters.
  formula.SetCachedValue(TVariant::FromText("н/д"));
  size_t continues = 0;
  EXPECT_EQ(StringWrittenAfter(formula, continues), u"н/д");
}

TEST(FormulaRecord, ArrayThenTableThenString) {
  auto formula = std::make_unique<TFormulaRecord>(RecordId::Formula,
                                                  FormulaBody(2, 2, SpecialResult(0, 0), 0, {0x01, 2, 0, 2, 0}));
  // Attached before the ARRAY on purpose: the order written is ARRAY, TABLE, STRING whatever the
  // order of attaching.
  formula->AttachTable(std::make_unique<TTableRecord>(RecordId::Table, TBytes(16, 7)));
  formula->AttachArray(std::make_unique<TArrayRecord>(RecordId::Array, TBytes(14, 8)));
  formula->SetCachedValue(TVariant::FromWide(u"ok"));
  const TBytes bytes = Write(*formula);
  size_t pos = 0;
  std::vector<uint16_t> ids;
  while (pos < bytes.size()) {
    ids.push_back(Word(bytes, pos));
    // Steps over the 4-byte header and the length it states.
    pos += 4 + Word(bytes, pos + 2);
  }
  EXPECT_EQ(ids, (std::vector<uint16_t>{RecordId::Formula, RecordId::Array, RecordId::Table, RecordId::String}));
  EXPECT_EQ(formula->StoredSize(), static_cast<int64_t>(bytes.size()));
  // The formula body (22 + 5 tokens), ARRAY, TABLE and the STRING body for "ok": 2 count bytes, 1
  // option byte, 2 characters. Headers are not part of the payload.
  EXPECT_EQ(formula->PayloadSize(), 27 + 14 + 16 + 5);

  // A later TABLE frees the earlier one.
  formula->AttachTable(std::make_unique<TTableRecord>(RecordId::Table, TBytes(16, 9)));
  EXPECT_EQ(formula->GetTable()->Data()[0], 9);

  // The copy owns copies and has no cached result; the original keeps its own.
  auto copy = formula->Clone();
  auto& clone = static_cast<TFormulaRecord&>(*copy);
  ASSERT_NE(clone.GetTable(), nullptr);
  ASSERT_NE(clone.GetArray(), nullptr);
  EXPECT_NE(clone.GetTable(), formula->GetTable());
  EXPECT_EQ(clone.GetTable()->Data(), formula->GetTable()->Data());
  EXPECT_TRUE(clone.GetValue().IsEmpty());
  // The clone's result bytes are reset to error code 0, the calculate flag stays and the double
  // word at 16 is cleared. A program opening the file thus calculates the cell anew.
  EXPECT_EQ(TBytes(clone.Data().begin() + 6, clone.Data().begin() + 20),
            (TBytes{2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0}));
  // The missing STRING is 4 header bytes plus the 5 for "ok".
  EXPECT_EQ(clone.StoredSize(), formula->StoredSize() - 9);  // no STRING record
  EXPECT_EQ(formula->GetValue(), TVariant::FromWide(u"ok"));
}

TEST(FormulaRecord, StoredSizeForSaveResetsOnlyWhenAsked) {
  TFormulaRecord formula(RecordId::Formula, FormulaBody(1, 1, SpecialResult(0, 0), 0, OnePlusOne));
  formula.SetCachedValue(TVariant::FromWide(u"abc"));
  const int64_t withString = formula.StoredSize();
  EXPECT_EQ(formula.StoredSizeForSave(false), withString);
  EXPECT_EQ(formula.GetValue(), TVariant::FromWide(u"abc"));
  // Resetting drops the STRING for "abc": 4 header bytes and 2 + 1 + 3 of body.
  EXPECT_EQ(formula.StoredSizeForSave(true), withString - 4 - 6);
  EXPECT_TRUE(formula.GetValue().IsEmpty());
  // The result now has the special form of an error, no longer that of a text, so later writes add
  // no STRING either.
  EXPECT_EQ(formula.GetWord(12), 0xFFFF);
  EXPECT_EQ(formula.GetByte(6), 2);
}

TEST(StringRecord, TextThroughContinueAndBadCounts) {
  TBaseRecordList records;
  // The text changes width in mid-string: option 0 gives "ab" in single bytes, then option 1 in
  // the CONTINUE gives three 16-bit units, 0x043F first. The count 5 spans both records.
  ReadAllRecords(
      Concat({Rec(RecordId::String, {5, 0, 0, 'a', 'b'}), Rec(RecordId::Continue, {1, 0x3F, 0x04, 'c', 0, 'd', 0})}),
      records);
  auto* string = dynamic_cast<TStringRecord*>(records[0]);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->Text(), u"abпcd");
  // A STRING record read from a file writes nothing itself; otherwise it would appear twice, as
  // its formula writes its own.
  EXPECT_EQ(string->StoredSize(), 0);
  EXPECT_TRUE(Write(*string).empty());

  // Claims 9 characters and holds one. Construction succeeds; the failure comes when Text reads
  // them.
  TStringRecord cut(RecordId::String, {9, 0, 0, 'a'});
  try {
    cut.Text();
    ADD_FAILURE() << "read past the record";
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), RecordMessages::ErrorReadingRecord);
  }
}

// Fixture sheets read as the sheet loader does for formulas: each STRING
// record's text goes to the formula before it, which then writes a STRING
// record equal to the one the file had.
TEST(FormulaRecord, FixtureTextResultsWrittenAsTheFilesHadThem) {
  size_t texts = 0, cyrillic = 0, continued = 0;
  for (const char* name :
       {"real/formulas_string_results_cyr.xls", "real/comments_stress_mac2011_vba.xls", "real/cyrillic_numfmt_vba.xls",
        "real/formulas_stress_mac2011_pivot.xls", "real/names_cyrillic_113.xls"}) {
    SCOPED_TRACE(name);
    for (const auto& section : ReadSections(WorkbookStream(name))) {
      // Starts empty for each section, so no text can go to a formula of another sheet.
      TFormulaRecord* last = nullptr;
      for (size_t i = 0; i < section->Count(); ++i) {
        TBaseRecord* record = (*section)[i];
        if (auto* formula = dynamic_cast<TFormulaRecord*>(record)) {
          last = formula;
          continue;
        }
        auto* string = dynamic_cast<TStringRecord*>(record);
        if (!string) continue;
        ASSERT_NE(last, nullptr);
        const std::u16string text = string->Text();
        last->SetCachedValue(TVariant::FromWide(text));
        TBytes expected = Rec(RecordId::String, string->Data().ToVector());
        for (const TBaseRecord* c = string->Continuation(); c; c = c->Continuation(), ++continued)
          expected = Concat({expected, Rec(RecordId::Continue, c->Data().ToVector())});
        const TBytes written = Write(*last);
        // Must hold before the next check steps back from the end by the expected size.
        ASSERT_GE(written.size(), expected.size());
        // Only the tail is compared, because the FORMULA record stands before it.
        EXPECT_EQ(TBytes(written.end() - static_cast<std::ptrdiff_t>(expected.size()), written.end()), expected)
            << "formula at row " << last->Row() << " column " << last->Column();
        EXPECT_EQ(last->StoredSize(), static_cast<int64_t>(written.size()));
        ++texts;
        cyrillic += std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x400 && c < 0x500; });
        // Each formula takes one text: a second STRING without a new formula in between fails the
        // assertion above.
        last = nullptr;
      }
    }
  }
  // Lower bounds, so the test cannot pass on fixtures that yield hardly any text results.
  EXPECT_GE(texts, 200u);
  EXPECT_GE(cyrillic, 1u);
}

}  // namespace
}  // namespace nuv2xls::test
