/*
 * Hands out small blocks by moving a cursor through slabs and reuses freed ones through a list for
 * each rounded size. Blocks of size 0 or above MaxBlock go to the heap and are not released with
 * the arena, so they need their own Free. Slab memory not in use stays poisoned, so that stray
 * accesses can be caught.
 */
#include "xls/records/RecordArena.h"

#include <new>

#include "xls/records/AddressPoisoning.h"

namespace nuv2xls {

TRecordArena::~TRecordArena() {
  // Poisoning is lifted before the slabs go back, as their addresses may be used again.
  for (auto& slab : Slabs) NUV2XLS_UNPOISON(slab.get(), slab.get_deleter().Size);
}

void* TRecordArena::Allocate(size_t size) {
  if (size == 0 || size > MaxBlock) return ::operator new(size);
  const size_t rounded = Rounded(size);
  // Sizes share a list after rounding: 20 becomes 24 and uses list 3.
  TFreeBlock*& freed = FreeBlocks[rounded / Granule];
  if (freed) {
    TFreeBlock* block = freed;
    NUV2XLS_UNPOISON(block, rounded);
    freed = block->Next;
    return block;
  }
  // What is left of the old slab is given up, not put on a free list.
  if (Left < rounded) {
    const size_t slabSize = Slabs.empty() ? FirstSlabSize : SlabSize;
    Slabs.push_back(MakeBulkArray<std::byte>(slabSize));
    Cursor = Slabs.back().get();
    Left = slabSize;
    NUV2XLS_POISON(Cursor, slabSize);
  }
  void* block = Cursor;
  Cursor += rounded;
  Left -= rounded;
  NUV2XLS_UNPOISON(block, rounded);
  return block;
}

void TRecordArena::Free(void* block, size_t size) noexcept {
  if (!block) return;
  if (size == 0 || size > MaxBlock) {
    ::operator delete(block);
    return;
  }
  const size_t rounded = Rounded(size);
  TFreeBlock*& freed = FreeBlocks[rounded / Granule];
  // The link lies in the freed block itself; the granule of 8 leaves room for it.
  auto* node = static_cast<TFreeBlock*>(block);
  node->Next = freed;
  freed = node;
  NUV2XLS_POISON(block, rounded);  // Allocate lifts it before reading the link
}

}  // namespace nuv2xls
