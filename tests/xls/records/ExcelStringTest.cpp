// BIFF8 unicode strings read through CONTINUE records, built from text, written.
#include "RecordTestUtil.h"

#include "xls/records/ExcelString.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

namespace nuv2xls::test {
namespace {

// Each continuation is attached to the record before it, not to the head, and is owned by it, so
// the raw pointer stays valid. At least one body is needed.
std::unique_ptr<TBaseRecord> Chain(std::initializer_list<TBytes> bodies) {
  auto it = bodies.begin();
  auto record = std::make_unique<TBaseRecord>(0x00FC, *it++);
  TBaseRecord* last = record.get();
  for (; it != bodies.end(); ++it) {
    auto next = std::make_unique<TContinueRecord>(0x003C, *it);
    TBaseRecord* raw = next.get();
    last->AttachContinuation(std::move(next));
    last = raw;
  }
  return record;
}

// Gives the error's message, or an empty string when the read succeeds.
std::string ReadFailure(const TBaseRecord& record, int width = 2) {
  TRecordCursor cursor{&record, 0};
  try {
    TExcelString::CreateFromRecord(width, cursor);
  } catch (const EXlsRecordError& e) {
    return e.what();
  }
  return "";
}

TEST(ExcelString, ReadsNarrowWideRichAndPhonetic) {
  // "Ab" 8-bit with one run and 3 phonetic bytes, then "Жx" 16-bit.
  auto record = Chain({{2, 0, 0x0C, 1, 0, 3, 0, 0, 0, 'A', 'b', 1, 0, 5, 0, 9, 8, 7, 2, 0, 1, 0x16, 0x04, 'x', 0}});
  // The first string takes 18 bytes: length 2, options 1, run count 2, phonetic length 4,
  // characters 2, one run 4 and phonetic data 3. The cursor is left there, where the second string
  // begins.
  TRecordCursor cursor{record.get(), 0};
  const TExcelString first = TExcelString::CreateFromRecord(2, cursor);
  EXPECT_EQ(first.Text(), u"Ab");
  EXPECT_EQ(first.RunCount, 1);
  EXPECT_EQ(first.RunData, (TBytes{1, 0, 5, 0}));
  EXPECT_EQ(first.ExtData, (TBytes{9, 8, 7}));
  EXPECT_EQ(first.ByteSize(), 18u);
  EXPECT_EQ(first.ToBytes(true), TBytes(record->Data().begin(), record->Data().begin() + 18));
  const TExcelString second = TExcelString::CreateFromRecord(2, cursor);
  EXPECT_EQ(second.Text(), u"Жx");
  EXPECT_EQ(second.CharWidth(), 2);
  EXPECT_EQ(cursor.Offset, record->BodyLength());
}

// Every continuation of the characters starts with its own option byte. Once one is 16-bit, the
// text read so far is widened, and the 8-bit "d" of the last record is widened too.
TEST(ExcelString, WidensWhenAContinuationSwitchesTo16Bit) {
  auto record = Chain({{5, 0, 0, 'a', 'b'}, {0x01, 0x16, 0x04, 'c', 0}, {0x00, 'd'}});
  TRecordCursor cursor{record.get(), 0};
  const TExcelString s = TExcelString::CreateFromRecord(2, cursor);
  EXPECT_EQ(s.Text(), u"abЖcd");
  EXPECT_EQ(s.OptionByte & 1, 1);
  EXPECT_EQ(s.WideText, u"abЖcd");
}

TEST(ExcelString, CharactersStartingAtARecordEndFollowTheOptionByte) {
  auto record = Chain({{3, 0, 0}, {0x00, 'x', 'y', 'z'}});
  TRecordCursor cursor{record.get(), 0};
  EXPECT_EQ(TExcelString::CreateFromRecord(2, cursor).Text(), u"xyz");
}

// Only characters get a new option byte. The run's 4 bytes are split 2 + 2, and the leading 3 of
// the continuation is data.
TEST(ExcelString, RunsSplitAtAContinuationHaveNoOptionByte) {
  auto record = Chain({{1, 0, 0x08, 1, 0, 'q', 0, 0}, {3, 0}});
  TRecordCursor cursor{record.get(), 0};
  const TExcelString s = TExcelString::CreateFromRecord(2, cursor);
  EXPECT_EQ(s.RunData, (TBytes{0, 0, 3, 0}));
}

TEST(ExcelString, BadInputFails) {
  // Five characters are announced and two are there, with no continuation to go on in.
  EXPECT_EQ(ReadFailure(*Chain({{5, 0, 0, 'a', 'b'}})), "Error reading record");
  EXPECT_EQ(ReadFailure(*Chain({{2, 0, 1, 'a'}})), "Error reading record");  // half a 16-bit character
  // A huge phonetic length, and below it a run count of 65535, must fail for lack of data.
  EXPECT_EQ(ReadFailure(*Chain({{0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF}})), "Error reading record");
  EXPECT_EQ(ReadFailure(*Chain({{0, 0, 8, 0xFF, 0xFF}})), "Error reading record");
  EXPECT_EQ(ReadFailure(*Chain({{2, 0}, {}})), "Error reading record");
  EXPECT_EQ(ReadFailure(*Chain({{1, 0, 0}, {}})), "Error reading record");
  EXPECT_EQ(ReadFailure(*Chain({{1}}), 3), "StrLenLength should be 1 or 2");
}

TEST(ExcelString, BuiltFromText) {
  const TExcelString narrow = TExcelString::CreateFromText(1, false, u"Zé");
  // U+00E9 fits in one byte, so the text stays 8-bit; a single character above 0xFF, as in the
  // third string, makes all of them 16-bit.
  EXPECT_EQ(narrow.ToBytes(true), (TBytes{2, 0, 'Z', 0xE9}));
  EXPECT_EQ(narrow.ToBytes(false), (TBytes{0, 'Z', 0xE9}));
  const TExcelString forced = TExcelString::CreateFromText(2, true, u"Z");
  EXPECT_EQ(forced.ToBytes(true), (TBytes{1, 0, 1, 'Z', 0}));
  EXPECT_EQ(TExcelString::CreateFromText(2, false, u"н/д").ToBytes(true),
            (TBytes{3, 0, 1, 0x3D, 0x04, '/', 0, 0x34, 0x04}));
  try {
    // A one-byte length can count to 255, so 256 characters are refused.
    TExcelString::CreateFromText(1, false, std::u16string(256, u'a'));
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Invalid String record");
  }
  TExcelString bad = narrow;
  bad.StrLenLength = 3;
  TMemoryRecordOutput out;
  try {
    bad.WriteTo(out, true);
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "StrLenLength should be 1 or 2");
  }
  // The bad length width matters only when the length is written, so this call succeeds.
  bad.WriteTo(out, false);
  EXPECT_EQ(out.Bytes, (TBytes{0, 'Z', 0xE9}));
}

TEST(ExcelString, SheetAndCodeNames) {
  // The name starts at offset 6 with a one-byte count of 3, then the option byte 1 and three
  // 16-bit characters.
  const TBoundSheetRecord sheet(0x0085, {0, 2, 0, 0, 0, 0, 3, 1, 0x1B, 0x04, 0x30, 0x04, '1', 0});
  EXPECT_EQ(sheet.SheetName(), u"Ла1");
  EXPECT_EQ(TCodeNameRecord::FromName(u"Data7")->CodeName(), u"Data7");
  // Two length bytes and an option byte, then four characters of two bytes each.
  EXPECT_EQ(TCodeNameRecord::FromName(u"Лист")->Data().size(), 3u + 8u);
}

}  // namespace
}  // namespace nuv2xls::test
