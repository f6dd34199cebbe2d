/*
 * Checks that arena blocks do not overlap, that freed ones are reused, and that records can be
 * built in the arena and deleted like heap records. SlabCount is the main witness: it grows with
 * many small blocks, holds still on reuse and stays zero for a block above MaxBlock. Free takes
 * the same size that was passed to Allocate. Each arena is declared before its records, so they
 * are destroyed first.
 */
#include "xls/records/RecordArena.h"

#include "xls/records/CellRecords.h"
#include "xls/records/RecordIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace nuv2xls::test {
namespace {

TEST(RecordArena, BlocksAreDistinctAcrossSlabsAndFreedOnesAreHandedOutAgain) {
  TRecordArena arena;
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t i = 0; i < 5000; ++i) {  // well past one slab
    // Sizes cycle through 8, 16 and so on up to 56, about 160,000 bytes in all.
    const size_t size = 8 + (i % 7) * 8;
    auto* block = static_cast<unsigned char*>(arena.Allocate(size));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    // Each block is filled with its own index byte and checked only after the last allocation, so
    // a later overlapping block would show.
    std::memset(block, static_cast<int>(i & 0xFF), size);
    blocks.emplace_back(block, size);
  }
  EXPECT_GT(arena.SlabCount(), 1u);
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t k = 0; k < blocks[i].second; ++k)
      ASSERT_EQ(blocks[i].first[k], i & 0xFF) << "block " << i << " was overwritten";

  const size_t slabs = arena.SlabCount();
  std::set<void*> freed;
  for (size_t i = 0; i < blocks.size(); i += 2) {
    arena.Free(blocks[i].first, blocks[i].second);
    freed.insert(blocks[i].first);
  }
  // The same sizes are requested in the same order, so freed blocks can meet every request without
  // a new slab.
  for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_EQ(freed.count(arena.Allocate(blocks[i].second)), 1u);
  EXPECT_EQ(arena.SlabCount(), slabs);
}

TEST(RecordArena, LargeBlocksComeFromTheHeap) {
  TRecordArena arena;
  void* block = arena.Allocate(TRecordArena::MaxBlock + 1);
  std::memset(block, 1, TRecordArena::MaxBlock + 1);
  arena.Free(block, TRecordArena::MaxBlock + 1);
  EXPECT_EQ(arena.SlabCount(), 0u);
}

TEST(RecordArena, RecordsGoBackWhereTheyCameFrom) {
  TRecordArena arena;
  std::vector<std::unique_ptr<TCellRecord>> cells;
  for (uint16_t row = 0; row < 100; ++row) {
    cells.push_back(TBaseRecord::MakeIn<TNumberRecord>(arena, row, uint16_t(1), uint16_t(15)));
    cells.push_back(std::make_unique<TNumberRecord>(row, uint16_t(2), uint16_t(15)));
    cells.back()->SetValue(TVariant::FromDouble(row * 1.5));
  }
  // Arena and heap records alternate, two per row: cells[7] is the heap record of row 3.
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->Row(), i / 2);
  cells.clear();  // arena and heap records freed through the same delete
  auto again = TBaseRecord::MakeIn<TNumberRecord>(arena, uint16_t(7), uint16_t(3), uint16_t(15));
  EXPECT_EQ(again->Column(), 3);
}

TEST(RecordArena, AFailingConstructorLeavesNothingBehind) {
  TRecordArena arena;
  // A NUMBER body shorter than its fixed fields is refused by the constructor.
  EXPECT_THROW(TBaseRecord::MakeIn<TNumberRecord>(arena, RecordId::Number, TRecordBody(4)), std::exception);
  // Fourteen bytes are just enough: three words for row, column and format, then an eight-byte
  // double. It also shows the arena still works after the throw.
  auto fine = TBaseRecord::MakeIn<TNumberRecord>(arena, RecordId::Number, TRecordBody(14));
  EXPECT_EQ(fine->BodyLength(), 14);
}

#if defined(__SANITIZE_ADDRESS__)
// The address checker still sees records used after they went back to the arena.
TEST(RecordArenaDeathTest, UseAfterFreeIsCaught) {
  // The block runs in a child process, and the volatile read keeps the access from being optimized
  // away.
  EXPECT_DEATH(
      {
        TRecordArena arena;
        auto cell = TBaseRecord::MakeIn<TNumberRecord>(arena, uint16_t(1), uint16_t(1), uint16_t(15));
        TCellRecord* dangling = cell.get();
        cell.reset();
        volatile uint16_t row = dangling->Row();
        (void)row;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace nuv2xls::test
