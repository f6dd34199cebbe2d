#include "xls/records/BulkMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "xls/records/AddressPoisoning.h"

namespace nuv2xls {

namespace {

size_t Mapped(size_t size) { return (size + BulkPage - 1) / BulkPage * BulkPage; }

// A mapping of `length` bytes (a multiple of BulkPage) aligned to BulkPage,
// so that the kernel can back all of it with 2 MB pages; nullptr when none.
void* MapAligned(size_t length) {
  const size_t room = length + BulkPage;
  void* mapped = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::byte*>(mapped);
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  auto* aligned = start + ((BulkPage - at % BulkPage) % BulkPage);
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  std::byte* end = start + room;
  if (end > aligned + length) munmap(aligned + length, static_cast<size_t>(end - (aligned + length)));
  madvise(aligned, length, MADV_HUGEPAGE);  // only advice: without it the block works in 4 KB pages
  return aligned;
}

}  // namespace

void* AllocateBulk(size_t size) {
  if (size < BulkFrom) return ::operator new(size);
  if (size > SIZE_MAX - 2 * BulkPage) throw std::bad_alloc();
  const size_t length = Mapped(size);
  void* block = MapAligned(length);
  // Without room to align it, a block of the same length maps anywhere.
  if (!block) block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  NUV2XLS_POISON(static_cast<std::byte*>(block) + size, length - size);
  return block;
}

void FreeBulk(void* block, size_t size) noexcept {
  if (!block) return;
  if (size < BulkFrom) {
    ::operator delete(block);
    return;
  }
  NUV2XLS_UNPOISON(block, Mapped(size));
  munmap(block, Mapped(size));
}

}  // namespace nuv2xls
