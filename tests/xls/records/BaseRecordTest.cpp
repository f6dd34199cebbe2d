// Records, continuation chains, body accessors and owning record lists.
#include "RecordTestUtil.h"

#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

namespace nuv2xls::test {
namespace {

// Checks records whose bodies run on into CONTINUE records, the bounds of the body accessors, and
// the size that a record list keeps as it changes. Chain builds the test data: each piece is
// attached to the one before it, not to the first record, because a record takes a single
// continuation. The chain is owned from its head, so the raw pointer to the last piece is valid
// while the head lives. The list tests compare the kept size with the bytes written.
std::unique_ptr<TBaseRecord> Chain(const TBytes& body, std::initializer_list<TBytes> continuations) {
  auto record = std::make_unique<TBaseRecord>(0x00FC, body);
  TBaseRecord* last = record.get();
  for (const auto& piece : continuations) {
    auto next = std::make_unique<TContinueRecord>(0x003C, piece);
    TBaseRecord* raw = next.get();
    last->AttachContinuation(std::move(next));
    last = raw;
  }
  return record;
}

TEST(ReadChainBytes, CrossesIntoTheContinuation) {
  auto record = Chain({1, 2, 3, 4, 5, 6}, {{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}});
  // Starting at 4, the read takes 5 and 6 from the first body and four bytes from the
  // continuation. The cursor therefore ends in the continuation at offset 4.
  TRecordCursor cursor{record.get(), 4};
  uint8_t got[6];
  ReadChainBytes(cursor, 6, got);
  EXPECT_EQ(TBytes(got, got + 6), (TBytes{5, 6, 10, 11, 12, 13}));
  EXPECT_EQ(cursor.Record, record->Continuation());
  EXPECT_EQ(cursor.Offset, 4u);
  // With no destination the cursor still moves: 4 + 3 = 7.
  ReadChainBytes(cursor, 3, nullptr);  // skipping
  EXPECT_EQ(cursor.Offset, 7u);
}

TEST(ReadChainBytes, EmptyContinuationsAreCrossed) {
  // Two empty continuations in a row have to be passed within one read, not just one.
  auto record = Chain({1}, {{}, {}, {2, 3}});
  TRecordCursor cursor{record.get(), 0};
  uint8_t got[3];
  ReadChainBytes(cursor, 3, got);
  EXPECT_EQ(TBytes(got, got + 3), (TBytes{1, 2, 3}));
}

TEST(ReadChainBytes, RunningPastTheChainFails) {
  auto record = Chain({1, 2}, {{3}});
  // The chain holds three bytes. {0, 4} wants one too many, and {2, 2} starts at the end of the
  // first body with one byte left after it. {3, 0} wants nothing but starts outside the two-byte
  // body, which is refused too.
  const struct { size_t Offset, Count; } cases[] = {{0, 4}, {2, 2}, {3, 0}};
  for (const auto& c : cases) {
    TRecordCursor cursor{record.get(), c.Offset};
    uint8_t got[8];
    try {
      ReadChainBytes(cursor, c.Count, got);
      ADD_FAILURE() << c.Offset << "+" << c.Count;
    } catch (const EXlsRecordError& e) {
      EXPECT_STREQ(e.what(), "Error reading record");
    }
  }
  TRecordCursor atEnd{record.get(), 2};
  ReadChainBytes(atEnd, 0, nullptr);  // nothing wanted at the end of a body is fine
}

TEST(BaseRecord, SecondContinuationRefused) {
  auto record = Chain({1}, {{2}});
  try {
    // A longer chain is built by attaching to its last record, so a second continuation on the
    // head is an error.
    record->AttachContinuation(std::make_unique<TContinueRecord>(0x003C, TBytes{3}));
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Trying to add more than one CONTINUE record to the same record");
  }
}

TEST(BaseRecord, BoundedIncrement) {
  // FE FF is 65534, low byte first. The first increment reaches the limit and is accepted; the
  // second would make 65536.
  TBaseRecord record(0x1234, {0xFE, 0xFF, 7});
  record.IncWord(0, 1, 65535);
  EXPECT_EQ(record.GetWord(0), 65535);
  try {
    record.IncWord(0, 1, 65535);
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Too many entries for this kind of record (65536 out of a maximum of 65535)");
  }
  try {
    // 7 - 8 gives -1, below the lower bound of zero. The check comes before the write, so the byte
    // is still 7 afterwards.
    record.IncByte(2, -8, 255);
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Too many entries for this kind of record (-1 out of a maximum of 255)");
  }
  EXPECT_EQ(record.GetByte(2), 7);
}

TEST(BaseRecord, AccessorsOutsideTheBodyFail) {
  TBaseRecord record(0x1234, {1, 2, 3});
  EXPECT_THROW(record.GetDWord(0), EXlsRecordError);
  EXPECT_THROW(record.GetWord(2), EXlsRecordError);
  // This offset plus two wraps round to 1, so a bounds check on the plain sum would let it
  // through.
  EXPECT_THROW(record.SetWord(size_t(-1), 1), EXlsRecordError);
  EXPECT_EQ(record.GetWord(1), 0x0302);
}

TEST(BaseRowColRecord, ShortBodyAndMoves) {
  try {
    TBaseRowColRecord bad(0x0208, {1, 2, 3});
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Record with ID 0x208 is invalid");
  }
  TBaseRowColRecord record(0x001C, {5, 0, 3, 0, 0, 0});
  record.ShiftForInsertion(4, 2, 5, 1, true);
  EXPECT_EQ(record.Row(), 7);
  EXPECT_EQ(record.Column(), 3);
  record.ShiftForInsertion(0, 9, 0, 9, false);
  EXPECT_EQ(record.Row(), 7);
  // Row 7 goes to 0 and column 3 to 255, both at the edge and still valid; one more column is
  // refused.
  record.MoveBy(-7, 252);
  EXPECT_EQ(record.Row(), 0);
  EXPECT_EQ(record.Column(), 255);
  EXPECT_THROW(record.MoveBy(0, 1), EXlsRecordError);
}

TEST(BaseRecordList, RunningSizeFollowsAddsAndDeletes) {
  TBaseRecordList list;
  list.Add(Chain({1, 2, 3}, {{4}}));                             // 12
  list.Add(nullptr);                                             // an empty slot
  list.Add(std::make_unique<TIgnoreRecord>(0x00D7, TBytes(8)));  // 0
  list.Add(std::make_unique<TBaseRecord>(0x0867, TBytes(2)));    // 6
  EXPECT_EQ(list.StoredSize(), 18);
  // Changing a body through the list does not reach the kept size. The caller has to report the
  // difference: from 2 to 10 bytes is 8.
  list[3]->SetBody(TBytes(10));
  list.AdjustStoredSize(8);
  EXPECT_EQ(list.StoredSize(), 26);
  list.Delete(0);
  // The deleted chain counted 12, and 26 - 12 = 14. The empty slot stays in the count of three.
  EXPECT_EQ(list.StoredSize(), 14);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(static_cast<int64_t>(WriteRecords(list).size()), list.StoredSize());
  list.Clear();
  EXPECT_EQ(list.StoredSize(), 0);
}

TEST(SubListRecord, WritesTheOtherListInItsPlace) {
  TBaseRecordList fonts;
  fonts.Add(std::make_unique<TBaseRecord>(0x0031, TBytes{1, 2}));
  fonts.Add(std::make_unique<TBaseRecord>(0x0031, TBytes{3}));
  TBaseRecordList other;
  other.Add(std::make_unique<TBaseRecord>(0x0042, TBytes{0xE3, 0x04}));
  other.Add(std::make_unique<TSubListRecord>(fonts));
  other.Add(std::make_unique<TBaseRecord>(0x0022, TBytes{0, 0}));
  // The two plain records count 6 bytes each. The eleven bytes of the fonts are not in this size,
  // although they are written in the sublist's place.
  EXPECT_EQ(other.StoredSize(), 12);
  EXPECT_EQ(WriteRecords(other),
            Concat({Rec(0x0042, {0xE3, 0x04}), Rec(0x0031, {1, 2}), Rec(0x0031, {3}), Rec(0x0022, {0, 0})}));
}

}  // namespace
}  // namespace nuv2xls::test
