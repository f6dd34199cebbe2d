/*
 * Checks that a record's byte container behaves as a value whether its bytes fit inside the object
 * or need a block of their own. One chain of copies, moves and assignments runs for each length
 * around that limit, with each step starting from the result of an earlier one. The arena test
 * depends on nested scopes: bodies that borrow blocks end before the arena does, while a plain
 * copy outlives it.
 */
#include "xls/records/RecordBody.h"

#include "xls/records/RecordArena.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

namespace nuv2xls::test {
namespace {

// Bytes run 1, 2, 3 and wrap after 255 to 0, so shifted or lost bytes show up in a comparison.
std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> bytes(length);
  std::iota(bytes.begin(), bytes.end(), uint8_t(1));
  return bytes;
}

// Lengths on both sides of the inline limit, empty and the largest record.
class RecordBodyLengths : public ::testing::TestWithParam<size_t> {};

TEST_P(RecordBodyLengths, KeepsItsBytesThroughCopiesMovesAndAssignments) {
  const std::vector<uint8_t> expected = Counting(GetParam());
  TRecordBody body(expected);
  ASSERT_EQ(body.size(), expected.size());
  EXPECT_EQ(body.ToVector(), expected);

  TRecordBody copy(body);
  if (!copy.empty()) copy[0] ^= 0xFF;  // the copy owns its bytes
  EXPECT_EQ(body.ToVector(), expected);

  TRecordBody moved(std::move(copy));
  EXPECT_TRUE(copy.empty());
  TRecordBody assigned(3, 7);
  assigned = body;
  EXPECT_EQ(assigned, body);
  assigned = std::move(moved);
  // Only the size is compared, because the first byte of these contents was flipped while they
  // were still in the copy.
  EXPECT_EQ(assigned.size(), expected.size());
  assigned = TRecordBody(expected.begin(), expected.end());
  EXPECT_EQ(assigned.ToVector(), expected);
  EXPECT_EQ(TRecordBody(GetParam(), 0xAB).ToVector(), std::vector<uint8_t>(GetParam(), 0xAB));
}

INSTANTIATE_TEST_SUITE_P(All, RecordBodyLengths,
                         ::testing::Values(0, 1, TRecordBody::InlineCapacity - 1, TRecordBody::InlineCapacity,
                                           TRecordBody::InlineCapacity + 1, 0xFFFF));

// Bodies read with their records take their blocks from the arena and give
// them back there; copies of them are the heap's and outlive it.
TEST(RecordBody, LongBodiesReadIntoAnArenaGoBackToIt) {
  const std::vector<uint8_t> expected = Counting(40);
  // Declared outside the arena's scope so that the last check reads it after the arena is gone.
  TRecordBody copy;
  {
    TRecordArena arena;
    const uint8_t* first = nullptr;
    {
      TRecordBody body = TRecordBody::ForReading(expected.size(), &arena);
      for (size_t i = 0; i < expected.size(); ++i) body[i] = expected[i];
      first = body.data();
      TRecordBody moved(std::move(body));
      // A move hands over the block itself, so the address must not change.
      EXPECT_EQ(moved.data(), first);
      copy = moved;
    }
    // The same length is requested once the inner scope has released its block, which makes reuse
    // visible as an equal address.
    TRecordBody again = TRecordBody::ForReading(expected.size(), &arena);
    EXPECT_EQ(again.data(), first) << "the freed block was not handed out again";
    EXPECT_EQ(arena.SlabCount(), 1u);
    const TRecordBody inlined = TRecordBody::ForReading(TRecordBody::InlineCapacity, &arena);
    EXPECT_EQ(inlined.size(), TRecordBody::InlineCapacity);
  }
  EXPECT_EQ(copy.ToVector(), expected);
}

TEST(RecordBody, ComparesBytesAndLengths) {
  EXPECT_EQ(TRecordBody({1, 2, 3}), TRecordBody(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(TRecordBody({1, 2, 3}) == TRecordBody({1, 2}));
  // The first 39 bytes agree, so only the length tells these two apart.
  EXPECT_FALSE(TRecordBody(Counting(40)) == TRecordBody(Counting(39)));
  EXPECT_EQ(TRecordBody(), TRecordBody(size_t{0}));
}

}  // namespace
}  // namespace nuv2xls::test
