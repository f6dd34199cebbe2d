// Memory for the records of loaded sheets. A sheet of a large template holds
// hundreds of thousands of small records; taking them from slabs instead of
// one heap allocation each saves a fifth of a load's work. The first slab is
// 64 KB, for the many small workbooks; the next ones are bulk blocks of 2 MB
// (see BulkMemory.h). Freed
// blocks are kept by size and handed out again; the slabs go with the arena,
// which therefore has to outlive every record made in it.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "xls/records/BulkMemory.h"

namespace nuv2xls {

class TRecordArena {
 public:
  // Blocks of this size or less come from the slabs, larger ones from the heap.
  static constexpr size_t MaxBlock = 256;

  TRecordArena() = default;
  TRecordArena(const TRecordArena&) = delete;
  TRecordArena& operator=(const TRecordArena&) = delete;
  ~TRecordArena();

  // size bytes aligned to 8; Free takes the same size back.
  void* Allocate(size_t size);
  void Free(void* block, size_t size) noexcept;

  size_t SlabCount() const { return Slabs.size(); }

 private:
  static constexpr size_t Granule = 8;
  static constexpr size_t FirstSlabSize = 64 * 1024;
  static constexpr size_t SlabSize = BulkPage;
  struct TFreeBlock {
    TFreeBlock* Next;
  };

  static size_t Rounded(size_t size) { return (size + Granule - 1) & ~(Granule - 1); }

  std::vector<TBulkArray<std::byte>> Slabs;
  std::byte* Cursor = nullptr;
  size_t Left = 0;
  TFreeBlock* FreeBlocks[MaxBlock / Granule + 1] = {};
};

}  // namespace nuv2xls
