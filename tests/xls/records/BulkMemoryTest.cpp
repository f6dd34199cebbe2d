/*
 * Checks that bulk blocks hold what is written to them, on both sides of the size from which they
 * are mapped, and that a vector keeps its elements while its storage moves between heap and mapped
 * blocks.
 */
#include "xls/records/BulkMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "xls/records/AddressPoisoning.h"

namespace nuv2xls::test {
namespace {

TEST(BulkMemory, LargeBlocksAreMappedOnPageBoundsAndHoldEveryByte) {
  // The sizes lie on both sides of the mapping threshold and of a page bound, where rounding would
  // go wrong.
  for (const size_t size : {size_t{1000}, BulkFrom - 1, BulkFrom, BulkPage, BulkPage + 1, 3 * BulkPage + 12345}) {
    TBulkArray<uint8_t> block = MakeBulkArray<uint8_t>(size);
    ASSERT_NE(block.get(), nullptr);
    if (size >= BulkFrom) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % BulkPage, 0u) << size;
    }
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 7);
    // The stride can miss the last byte, so that one is checked apart.
    for (size_t i = 0; i < size; i += 4093) ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7)) << size;
    ASSERT_EQ(block[size - 1], static_cast<uint8_t>((size - 1) * 7));
#ifdef NUV2XLS_POISONING
    // The address checker still sees a read past the block's end.
    if (size >= BulkFrom && size % BulkPage != 0) {
      // A size that fills its last page has no rest behind it to poison, hence the condition.
      EXPECT_TRUE(__asan_address_is_poisoned(block.get() + size)) << size;
    }
#endif
  }
}

TEST(BulkMemory, VectorsKeepTheirElementsWhileGrowingIntoMappedBlocks) {
  std::vector<uint32_t, TBulkAllocator<uint32_t>> values;
  // The values take 1.2 million bytes, and growing moves them several times.
  for (uint32_t i = 0; i < 300'000; ++i) values.push_back(i * 3);  // from the heap into mapped blocks
  EXPECT_GE(values.capacity() * sizeof(uint32_t), BulkFrom);
  for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i * 3);
  values.resize(10);
  values.shrink_to_fit();  // and back to the heap
  EXPECT_EQ(values.back(), 27u);
}

}  // namespace
}  // namespace nuv2xls::test
