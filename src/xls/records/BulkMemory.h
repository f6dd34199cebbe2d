// Memory for a workbook's large stores: the stream held in memory, the
// record arena's slabs, the shared string table. A load touches each of their
// pages once, and a fault per 4 KB page costs about as much as the work done
// on the page (some 2 us on these machines); blocks of BulkFrom bytes or more
// are therefore mapped whole in 2 MB pages where the kernel grants them on
// request (transparent huge pages), which costs one fault a 2 MB page. A 2 MB
// page is resident whole once touched, so smaller blocks, where rounding up
// would cost more memory than it saves time, come from the heap.
#pragma once
#include <cstddef>
#include <memory>

namespace nuv2xls {

inline constexpr size_t BulkFrom = 1024 * 1024;
inline constexpr size_t BulkPage = 2 * 1024 * 1024;

// size bytes, not cleared (a mapped block reads as zeros); give them back to
// FreeBulk with the same size. Throws std::bad_alloc as operator new does.
void* AllocateBulk(size_t size);
void FreeBulk(void* block, size_t size) noexcept;

struct TBulkDelete {
  size_t Size = 0;
  void operator()(void* block) const noexcept { FreeBulk(block, Size); }
};

// An owned block of bytes from AllocateBulk.
template <class T>
using TBulkArray = std::unique_ptr<T[], TBulkDelete>;

template <class T>
TBulkArray<T> MakeBulkArray(size_t count) {
  return TBulkArray<T>(static_cast<T*>(AllocateBulk(count * sizeof(T))), TBulkDelete{count * sizeof(T)});
}

// For std::vector of trivial elements that may grow large.
template <class T>
struct TBulkAllocator {
  using value_type = T;
  TBulkAllocator() = default;
  template <class U>
  TBulkAllocator(const TBulkAllocator<U>&) noexcept {}
  T* allocate(size_t count) { return static_cast<T*>(AllocateBulk(count * sizeof(T))); }
  void deallocate(T* block, size_t count) noexcept { FreeBulk(block, count * sizeof(T)); }
  template <class U>
  bool operator==(const TBulkAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace nuv2xls
