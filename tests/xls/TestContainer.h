// Builds small compound files in memory for tests, with the layout known so
// that single fields can be broken afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nuv2xls::test {

struct TTestStream {
  std::u16string name;
  std::vector<std::uint8_t> data;
};

struct TTestContainer {
  std::vector<std::uint8_t> bytes;
  std::uint32_t sectorSize = 512;
  std::vector<std::uint32_t> fat;           // as written
  std::vector<std::uint32_t> streamStarts;  // per stream: first (mini) sector
  std::uint32_t directorySector = 0;
  std::uint32_t miniStreamStart = 0;
  std::uint32_t miniFatSector = 0;

  std::uint64_t SectorOffset(std::uint32_t n) const { return (static_cast<std::uint64_t>(n) + 1) * sectorSize; }
  void Put32(std::uint64_t offset, std::uint32_t value);
  std::uint32_t Get32(std::uint64_t offset) const;
  // Changes the FAT entry of sector (in the FAT sector that holds it).
  void SetFat(std::uint32_t sector, std::uint32_t value);
  // Changes a 32-bit field of directory entry index (0 = root).
  void SetEntry32(std::uint32_t index, std::uint32_t offset, std::uint32_t value);

  std::vector<std::uint32_t> fatSectors;  // where the FAT sectors lie
};

// Streams at or above 4096 bytes get regular sectors, smaller ones the mini
// stream. extraFatSectors adds FAT sectors of free entries (to need a DIFAT).
TTestContainer BuildContainer(const std::vector<TTestStream>& streams, unsigned sectorShift = 9,
                              std::uint32_t extraFatSectors = 0);

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed = 1);

}  // namespace nuv2xls::test
