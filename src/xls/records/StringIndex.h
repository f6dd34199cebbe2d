// A hash index of strings kept elsewhere (the shared string arena): finds the
// id of a string by its bytes without ordering them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuv2xls {

class TStringIndex {
public:
    static constexpr int64_t None = -1;

    static uint64_t HashOf(const uint8_t* bytes, size_t size);

    // The id with that hash for which equal(id) holds, or None.
    template <class TEqual>
    int64_t Find(uint64_t hash, TEqual&& equal) const
    {
        if (Slots.empty())
            return None;
        for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const TSlot& slot = Slots[i];
            if (slot.Id == None)
                return None;
            if (slot.Hash == hash && equal(slot.Id))
                return slot.Id;
        }
    }
    // Adds an id whose string equals none already present.
    void Insert(int64_t id, uint64_t hash);
    void Clear();
    size_t Size() const { return Used; }

private:
    struct TSlot {
        int64_t Id = None;
        uint64_t Hash = 0;
    };
    size_t Mask() const { return Slots.size() - 1; }
    void Grow();

    std::vector<TSlot> Slots; // a power of two in size, never more than 3/4 used
    size_t Used = 0;
};

} // namespace nuv2xls
