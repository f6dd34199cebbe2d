#include "xls/records/StringIndex.h"

#include <functional>
#include <string_view>

namespace nuv2xls {

uint64_t TStringIndex::HashOf(const uint8_t* bytes, size_t size)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

void TStringIndex::Insert(int64_t id, uint64_t hash)
{
    if ((Used + 1) * 4 > Slots.size() * 3)
        Grow();
    size_t i = hash & Mask();
    while (Slots[i].Id != None)
        i = (i + 1) & Mask();
    Slots[i] = {id, hash};
    ++Used;
}

void TStringIndex::Clear()
{
    Slots.clear();
    Used = 0;
}

void TStringIndex::Grow()
{
    std::vector<TSlot> old(Slots.empty() ? 16 : Slots.size() * 2);
    old.swap(Slots);
    Used = 0;
    for (const TSlot& slot : old) {
        if (slot.Id == None)
            continue;
        size_t i = slot.Hash & Mask();
        while (Slots[i].Id != None)
            i = (i + 1) & Mask();
        Slots[i] = slot;
        ++Used;
    }
}

} // namespace nuv2xls
