#include "xls/records/StringIndex.h"

#include <functional>
#include <string_view>

namespace nuv2xls {

uint64_t TStringIndex::HashOf(const uint8_t* bytes, size_t size) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

void TStringIndex::Insert(int64_t id, uint64_t hash) {
  if ((Used + 1) * 4 > Slots.size() * 3) Grow();
  const auto tag = static_cast<uint32_t>(hash);
  size_t i = tag & Mask();
  while (Slots[i].Id != Empty) i = (i + 1) & Mask();
  Slots[i] = {static_cast<uint32_t>(id), tag};
  ++Used;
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
  std::vector<TSlot> old(slots);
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
