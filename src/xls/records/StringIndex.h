// A hash index of strings kept elsewhere (the shared string arena): finds the
// id of a string by its bytes without ordering them. A slot holds 32 bits of
// the id and of the hash, so ids must stay below MaxId.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/records/BulkMemory.h"

namespace nuv2xls {

class TStringIndex {
 public:
  static constexpr int64_t None = -1;
  static constexpr int64_t MaxId = 0xFFFFFFFE;

  static uint64_t HashOf(const uint8_t* bytes, size_t size);

  // The id with that hash for which equal(id) holds; when there is none, id
  // is added and None returned. One walk of the slots for both.
  template <class TEqual>
  int64_t FindOrInsert(int64_t id, uint64_t hash, TEqual&& equal) {
    if ((Used + 1) * 4 > Slots.size() * 3) Grow();
    const auto tag = static_cast<uint32_t>(hash);
    for (size_t i = tag & Mask();; i = (i + 1) & Mask()) {
      TSlot& slot = Slots[i];
      if (slot.Id == Empty) {
        slot = {static_cast<uint32_t>(id), tag};
        ++Used;
        return None;
      }
      if (slot.Hash == tag && equal(static_cast<int64_t>(slot.Id))) return slot.Id;
    }
  }
  // Room for that many ids without growing.
  void Reserve(size_t count);
  void Clear();
  size_t Size() const { return Used; }

 private:
  static constexpr uint32_t Empty = 0xFFFFFFFF;
  struct TSlot {
    uint32_t Id = Empty;
    uint32_t Hash = 0;  // the hash's low bits, which also place the slot
  };
  size_t Mask() const { return Slots.size() - 1; }
  void Grow();
  void Rehash(size_t slots);

  std::vector<TSlot, TBulkAllocator<TSlot>> Slots;  // a power of two in size, never more than 3/4 used
  size_t Used = 0;
};

}  // namespace nuv2xls
