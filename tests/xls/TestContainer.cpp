/*
 * Builds a compound file as a byte vector and lets tests patch it afterwards. BuildContainer
 * collects sector images in file order and records one FAT entry per image: large streams first,
 * then mini stream, mini FAT and directory, since each needs start sectors settled before it. FAT
 * and DIFAT sectors follow once their number is known, and the header goes in front last. The
 * setters find their targets through the layout kept in the container, so they work only on a
 * built one.
 */
#include "TestContainer.h"

#include <algorithm>
#include <cstring>

namespace nuv2xls::test {

namespace {
constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

// Writes little-endian without a bounds check; all four bytes must already exist.
void Put32At(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace

// Deterministic: equal seeds give equal bytes, and a shorter result is a prefix of a longer one.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> data(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

void TTestContainer::Put32(std::uint64_t offset, std::uint32_t value) { Put32At(bytes, offset, value); }
// The top byte is widened before the shift because 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t TTestContainer::Get32(std::uint64_t offset) const {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Updates both the bytes and the fat copy. With 512-byte sectors, sector 130 is entry 2 of the
// second FAT sector, as each holds 128.
void TTestContainer::SetFat(std::uint32_t sector, std::uint32_t value) {
  std::uint32_t perSector = sectorSize / 4;
  Put32(SectorOffset(fatSectors[sector / perSector]) + 4 * (sector % perSector), value);
  fat[sector] = value;
}

// Walks the directory chain through fat, so an earlier SetFat on that chain redirects it; patch
// entries before breaking the chain. With 512-byte sectors, index 5 is the second entry of the
// second directory sector.
void TTestContainer::SetEntry32(std::uint32_t index, std::uint32_t offset, std::uint32_t value) {
  std::uint32_t perSector = sectorSize / 128;
  std::uint32_t dir = directorySector;
  for (std::uint32_t i = 0; i < index / perSector; ++i) dir = fat[dir];
  Put32(SectorOffset(dir) + 128 * (index % perSector) + offset, value);
}

TTestContainer BuildContainer(const std::vector<TTestStream>& streams, unsigned sectorShift,
                              std::uint32_t extraFatSectors) {
  TTestContainer c;
  const std::uint32_t ss = 1u << sectorShift;
  c.sectorSize = ss;
  std::vector<std::vector<std::uint8_t>> sectors;  // sector images in order
  // Pushes image and FAT entry together, which keeps a sector's number equal to its index in both
  // vectors. Empty data still takes one zeroed sector.
  auto place = [&](const std::vector<std::uint8_t>& data, std::uint32_t unit) {
    std::uint32_t first = static_cast<std::uint32_t>(sectors.size());
    std::size_t count = std::max<std::size_t>(1, (data.size() + unit - 1) / unit);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::uint8_t> s(ss, 0);
      std::size_t from = i * ss;
      if (from < data.size()) std::memcpy(s.data(), data.data() + from, std::min<std::size_t>(ss, data.size() - from));
      sectors.push_back(s);
      c.fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : kEnd);
    }
    return first;
  };
  // Large streams, then the mini stream and its mini FAT.
  std::vector<std::uint8_t> mini;
  std::vector<std::uint32_t> miniFat;
  for (const auto& s : streams) {
    if (s.data.size() >= 4096) {
      c.streamStarts.push_back(place(s.data, ss));
    } else if (s.data.empty()) {
      c.streamStarts.push_back(kEnd);
    } else {
      // Mini sector numbers count 64-byte units of mini, so miniFat must grow in step with it. A
      // 100-byte stream takes two units, the last 28 bytes zero.
      std::uint32_t first = static_cast<std::uint32_t>(miniFat.size());
      std::size_t count = (s.data.size() + 63) / 64;
      for (std::size_t i = 0; i < count; ++i)
        miniFat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : kEnd);
      std::vector<std::uint8_t> padded = s.data;
      padded.resize(count * 64, 0);
      mini.insert(mini.end(), padded.begin(), padded.end());
      c.streamStarts.push_back(first);
    }
  }
  c.miniStreamStart = mini.empty() ? kEnd : place(mini, ss);
  // The 0xFF fill makes unused entries read as free.
  std::vector<std::uint8_t> miniFatBytes(std::max<std::size_t>(1, (miniFat.size() * 4 + ss - 1) / ss) * ss, 0xFF);
  for (std::size_t i = 0; i < miniFat.size(); ++i) Put32At(miniFatBytes, 4 * i, miniFat[i]);
  c.miniFatSector = miniFat.empty() ? kEnd : place(miniFatBytes, ss);
  // Directory: the root, then the streams as a chain of right siblings.
  std::vector<std::uint8_t> dir(((streams.size() + 1) * 128 + ss - 1) / ss * ss, 0);
  auto entry = [&](std::size_t index, const std::u16string& name, std::uint8_t type, std::uint32_t start,
                   std::uint32_t size, std::uint32_t left, std::uint32_t right, std::uint32_t child) {
    std::uint8_t* e = dir.data() + 128 * index;
    for (std::size_t i = 0; i < name.size() && i < 31; ++i) {
      e[2 * i] = static_cast<std::uint8_t>(name[i]);
      e[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    // Length in bytes including the terminator: "Root Entry" gives 22, and the cut at 31 units
    // caps it at 64.
    e[64] = static_cast<std::uint8_t>((std::min<std::size_t>(name.size(), 31) + 1) * 2);
    e[66] = type;
    e[67] = 1;  // black
    Put32At(dir, 128 * index + 68, left);
    Put32At(dir, 128 * index + 72, right);
    Put32At(dir, 128 * index + 76, child);
    Put32At(dir, 128 * index + 116, start);
    Put32At(dir, 128 * index + 120, size);
  };
  // Zero links in unused entries would point at the root, so they are set to free.
  for (std::size_t i = streams.size() + 1; i < dir.size() / 128; ++i) {
    Put32At(dir, 128 * i + 68, kFree);
    Put32At(dir, 128 * i + 72, kFree);
    Put32At(dir, 128 * i + 76, kFree);
  }
  // The root's start and size describe the mini stream.
  entry(0, u"Root Entry", 5, c.miniStreamStart, static_cast<std::uint32_t>(mini.size()), kFree, kFree,
        streams.empty() ? kFree : 1);
  for (std::size_t i = 0; i < streams.size(); ++i)
    entry(i + 1, streams[i].name, 2, c.streamStarts[i], static_cast<std::uint32_t>(streams[i].data.size()), kFree,
          i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree, kFree);
  c.directorySector = place(dir, ss);
  // FAT and DIFAT sectors: solve for their number.
  const std::uint32_t perSector = ss / 4;
  std::uint32_t used = static_cast<std::uint32_t>(sectors.size());
  std::uint32_t fatCount = 1, difatCount = 0;
  // The FAT must also cover its own and the DIFAT's sectors, so the counts are repeated until
  // stable. With 128 entries per sector and no extras, 127 used sectors need one FAT sector, but
  // 128 need two.
  for (;;) {
    std::uint32_t f = (used + fatCount + difatCount + perSector - 1) / perSector + extraFatSectors;
    // The header lists 109 FAT sectors; each DIFAT sector lists perSector - 1 more, its last slot
    // being the link to the next.
    std::uint32_t d = f > 109 ? (f - 109 + perSector - 2) / (perSector - 1) : 0;
    if (f == fatCount && d == difatCount) break;
    fatCount = f;
    difatCount = d;
  }
  for (std::uint32_t i = 0; i < fatCount; ++i) {
    c.fatSectors.push_back(static_cast<std::uint32_t>(sectors.size()));
    sectors.emplace_back(ss, 0);
    c.fat.push_back(kFatSect);
  }
  std::vector<std::uint32_t> difatSectors;
  for (std::uint32_t i = 0; i < difatCount; ++i) {
    difatSectors.push_back(static_cast<std::uint32_t>(sectors.size()));
    sectors.emplace_back(ss, 0xFF);
    c.fat.push_back(kDifSect);
  }
  c.fat.resize(static_cast<std::size_t>(fatCount) * perSector, kFree);
  // Written only now, when the FAT and DIFAT sectors have their own entries and the tail is padded
  // with free ones.
  for (std::uint32_t i = 0; i < fatCount; ++i)
    for (std::uint32_t k = 0; k < perSector; ++k) Put32At(sectors[c.fatSectors[i]], 4 * k, c.fat[i * perSector + k]);
  for (std::uint32_t i = 109; i < fatCount; ++i) {
    // With 512-byte sectors, FAT sector 236 goes to slot 0 of the second DIFAT sector.
    std::uint32_t k = (i - 109) / (perSector - 1), j = (i - 109) % (perSector - 1);
    Put32At(sectors[difatSectors[k]], 4 * j, c.fatSectors[i]);
  }
  for (std::uint32_t k = 0; k < difatCount; ++k)
    Put32At(sectors[difatSectors[k]], ss - 4, k + 1 < difatCount ? difatSectors[k + 1] : kEnd);
  // Header.
  c.bytes.assign(ss, 0);
  const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(c.bytes.data(), signature, 8);
  c.bytes[24] = 0x3E;
  c.bytes[26] = sectorShift == 12 ? 4 : 3;
  c.bytes[28] = 0xFE;
  c.bytes[29] = 0xFF;
  c.bytes[30] = static_cast<std::uint8_t>(sectorShift);
  c.bytes[32] = 6;
  // The directory sector count is filled only for 4096-byte sectors; version 3 keeps it zero.
  if (sectorShift == 12) c.Put32(40, static_cast<std::uint32_t>(dir.size() / ss));
  c.Put32(44, fatCount);
  c.Put32(48, c.directorySector);
  // Must match the size limit that sends streams to the mini stream above.
  c.Put32(56, 4096);
  c.Put32(60, c.miniFatSector);
  c.Put32(64, miniFat.empty() ? 0 : static_cast<std::uint32_t>(miniFatBytes.size() / ss));
  c.Put32(68, difatCount ? difatSectors[0] : kEnd);
  c.Put32(72, difatCount);
  for (std::uint32_t i = 0; i < 109; ++i) c.Put32(76 + 4 * i, i < fatCount ? c.fatSectors[i] : kFree);
  // The header fills one whole sector, so sector n lands at (n + 1) * ss, as SectorOffset expects.
  for (const auto& s : sectors) c.bytes.insert(c.bytes.end(), s.begin(), s.end());
  return c;
}

}  // namespace nuv2xls::test
