// Where records get their memory: the heap, or the arena of the sheet they
// are read for. Kept out of the files that make records, so that the compiler
// does not pair the allocations and deallocations it inlines there by itself.
#include "xls/records/BaseRecord.h"

#include "xls/records/RecordArena.h"

namespace nuv2xls {

namespace {

struct TBlockHead {
  TRecordArena* Arena;
};
static_assert(sizeof(TBlockHead) == 8);

}  // namespace

void* TBaseRecord::operator new(size_t size) {
  auto* head = static_cast<TBlockHead*>(::operator new(sizeof(TBlockHead) + size));
  head->Arena = nullptr;
  return head + 1;
}

void* TBaseRecord::AllocateIn(TRecordArena& arena, size_t size) {
  auto* head = static_cast<TBlockHead*>(arena.Allocate(sizeof(TBlockHead) + size));
  head->Arena = &arena;
  return head + 1;
}

void TBaseRecord::operator delete(void* record, size_t size) noexcept {
  if (!record) return;
  TBlockHead* head = static_cast<TBlockHead*>(record) - 1;
  if (head->Arena)
    head->Arena->Free(head, sizeof(TBlockHead) + size);
  else
    ::operator delete(head);
}

}  // namespace nuv2xls
