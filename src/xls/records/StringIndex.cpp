#include "xls/records/StringIndex.h"

#include <cstring>

namespace nuv2xls {

// Eight bytes at a time, each word mixed in by a multiply and a shift; the
// last mix carries the high bits down into the low ones the slots use.
uint64_t TStringIndex::HashOf(const uint8_t* bytes, size_t size) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
  for (; size >= 8; bytes += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes, size);
  hash = (hash ^ tail) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 29);
}

void TStringIndex::Clear() {
  Slots.clear();
  Used = 0;
}

void TStringIndex::Reserve(size_t count) {
  size_t slots = Slots.empty() ? 16 : Slots.size();
  while (count * 4 > slots * 3) slots *= 2;
  if (slots > Slots.size()) Rehash(slots);
}

void TStringIndex::Grow() { Rehash(Slots.empty() ? 16 : Slots.size() * 2); }

void TStringIndex::Rehash(size_t slots) {
  decltype(Slots) old(slots);
  old.swap(Slots);
  Used = 0;
  for (const TSlot& slot : old) {
    if (slot.Id == Empty) continue;
    size_t i = slot.Hash & Mask();
    while (Slots[i].Id != Empty) i = (i + 1) & Mask();
    Slots[i] = slot;
    ++Used;
  }
}

}  // namespace nuv2xls
