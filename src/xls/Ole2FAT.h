// The sector allocation tables held whole in memory.
// [MS-CFB] 2: the FAT, its sector chains and the DIFAT that locates its sectors.
#pragma once
#include <cstdint>
#include <vector>

#include "xls/ByteStream.h"
#include "xls/Ole2Header.h"

namespace nuv2xls {

// The FAT: next-sector numbers of every sector, with a one-entry cache of the
// last chain walk so that reading a stream front to back costs one step per sector.
class TOle2FAT {
 public:
  explicit TOle2FAT(const TOle2Header& header) : header_(header) {}

  // Reads the FAT sectors named by the header DIFAT and the DIFAT chain.
  void Load(TByteStream& stream);

  std::uint32_t Count() const { return static_cast<std::uint32_t>(entries_.size()); }
  std::uint32_t operator[](std::uint32_t sector) const { return entries_[sector]; }
  void Append(std::uint32_t value) { entries_.push_back(value); }
  void Set(std::uint32_t sector, std::uint32_t value) { entries_[sector] = value; }
  const std::vector<std::uint32_t>& Entries() const { return entries_; }

  // The sector after sector; a sector outside the table is an invalid file.
  std::uint32_t Next(std::uint32_t sector) const;
  // The sector reached from start after steps steps, resuming the last walk when it can.
  std::uint32_t Walk(std::uint32_t start, std::uint64_t steps);

 private:
  void AppendFatSectors(TByteStream& stream, const std::uint8_t* list, std::uint32_t count, std::vector<bool>& seen);

  const TOle2Header& header_;
  std::vector<std::uint32_t> entries_;
  struct TWalk {
    std::uint32_t start = kFreeSect;
    std::uint64_t steps = 0;
    std::uint32_t reached = kFreeSect;
  } lastWalk_;
};

// The mini FAT: next-mini-sector numbers of the mini stream.
class TOle2MiniFAT {
 public:
  explicit TOle2MiniFAT(const TOle2Header& header) : header_(header) {}

  // Reads the mini FAT chain; its sectors are found through fat.
  void Load(TByteStream& stream, const TOle2FAT& fat);

  std::uint32_t Count() const { return static_cast<std::uint32_t>(entries_.size()); }
  std::uint32_t Next(std::uint32_t miniSector) const;

 private:
  const TOle2Header& header_;
  std::vector<std::uint32_t> entries_;
};

// Walks steps entries of a chain from start, failing when the chain leaves the
// table, ends early or comes back to a sector it passed: such chains would
// make readers loop or read outside the table.
class TChainCheck {
 public:
  explicit TChainCheck(std::uint32_t tableSize) : seen_(tableSize, false) {}
  // Marks sector as passed; fails when it is outside the table or passed before.
  void Visit(std::uint32_t sector);

 private:
  std::vector<bool> seen_;
};

}  // namespace nuv2xls
