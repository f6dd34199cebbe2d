#include "xls/records/RecordArena.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define NUV2XLS_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUV2XLS_ARENA_POISONING 1
#endif
#endif

#ifdef NUV2XLS_ARENA_POISONING
#include <sanitizer/asan_interface.h>
// Blocks not handed out are poisoned, so that the address checker still sees
// a record used after it was freed or read past its end.
#define NUV2XLS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define NUV2XLS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define NUV2XLS_POISON(address, size) ((void)(address), (void)(size))
#define NUV2XLS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace nuv2xls {

TRecordArena::~TRecordArena() {
  for (auto& slab : Slabs) NUV2XLS_UNPOISON(slab.get(), SlabSize);
}

void* TRecordArena::Allocate(size_t size) {
  if (size == 0 || size > MaxBlock) return ::operator new(size);
  const size_t rounded = Rounded(size);
  TFreeBlock*& freed = FreeBlocks[rounded / Granule];
  if (freed) {
    TFreeBlock* block = freed;
    NUV2XLS_UNPOISON(block, rounded);
    freed = block->Next;
    return block;
  }
  if (Left < rounded) {
    Slabs.push_back(std::make_unique_for_overwrite<std::byte[]>(SlabSize));
    Cursor = Slabs.back().get();
    Left = SlabSize;
    NUV2XLS_POISON(Cursor, SlabSize);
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
  auto* node = static_cast<TFreeBlock*>(block);
  node->Next = freed;
  freed = node;
  NUV2XLS_POISON(block, rounded);  // Allocate lifts it before reading the link
}

}  // namespace nuv2xls
