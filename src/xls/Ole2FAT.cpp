#include "xls/Ole2FAT.h"

#include "xls/Ole2Error.h"

namespace nuv2xls {

void TChainCheck::Visit(std::uint32_t sector) {
  if (sector >= seen_.size() || seen_[sector]) throw EOle2Error(ole2msg::kFileInvalidRecords);
  seen_[sector] = true;
}

namespace {
// A table or chain can hold no more sectors than the stream has room for.
std::uint64_t SectorsInStream(TByteStream& stream, const TOle2Header& header) {
  std::uint64_t end = stream.Size();
  return end > header.Start() ? (end - header.Start()) / header.SectorSize() + 1 : 0;
}
}  // namespace

void TOle2FAT::AppendFatSectors(TByteStream& stream, const std::uint8_t* list, std::uint32_t count,
                                std::vector<bool>& seen) {
  std::vector<std::uint8_t> sector(header_.SectorSize());
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t value = GetLe32(list + 4 * i);
    if (value == kEndOfChain) return;
    if (value == kFreeSect) {
      // A placeholder for a FAT sector that does not exist. Placeholders past
      // the sectors the stream can hold describe nothing and are not stored,
      // so that a small file cannot claim a huge table.
      if (entries_.size() < seen.size()) entries_.insert(entries_.end(), header_.EntriesPerSector(), kFreeSect);
      continue;
    }
    // A FAT sector listed twice would let a crafted file grow the table without bound.
    if (value < seen.size()) {
      if (seen[value]) throw EOle2Error(ole2msg::kFileInvalidRecords);
      seen[value] = true;
    }
    ReadSector(stream, header_, value, sector.data(), "the FAT");
    for (std::uint32_t k = 0; k < header_.EntriesPerSector(); ++k) entries_.push_back(GetLe32(sector.data() + 4 * k));
  }
}

void TOle2FAT::Load(TByteStream& stream) {
  std::vector<bool> seen(SectorsInStream(stream, header_), false);
  std::uint8_t difat[TOle2Header::kDifatEntries * 4];
  stream.Seek(header_.Start() + TOle2Header::kImageSize);
  std::size_t got = stream.Read(difat, sizeof difat);
  std::fill(difat + got, difat + sizeof difat, 0xFF);
  AppendFatSectors(stream, difat, TOle2Header::kDifatEntries, seen);

  std::uint32_t current = header_.Get32(ole2hdr::kFirstDifatSector);
  std::uint32_t count = header_.Get32(ole2hdr::kDifatSectors);
  std::vector<std::uint8_t> sector(header_.SectorSize());
  TChainCheck difatChain(static_cast<std::uint32_t>(std::min<std::uint64_t>(seen.size(), kDifSect)));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (current == kEndOfChain) throw EOle2Error(ole2msg::kFileInvalidRecords);
    difatChain.Visit(current);
    ReadSector(stream, header_, current, sector.data(), "the DIFAT");
    std::vector<std::uint8_t> list(sector.begin(), sector.end() - 4);
    AppendFatSectors(stream, list.data(), header_.EntriesPerSector() - 1, seen);
    current = GetLe32(sector.data() + header_.SectorSize() - 4);
  }
}

std::uint32_t TOle2FAT::Next(std::uint32_t sector) const {
  if (sector >= entries_.size()) throw EOle2Error(ole2msg::kFileInvalidRecords);
  return entries_[sector];
}

std::uint32_t TOle2FAT::Walk(std::uint32_t start, std::uint64_t steps) {
  std::uint32_t sector = start;
  std::uint64_t done = 0;
  if (lastWalk_.start == start && steps >= lastWalk_.steps) {
    sector = lastWalk_.reached;
    done = lastWalk_.steps;
  }
  for (; done < steps; ++done) sector = Next(sector);
  lastWalk_ = {start, steps, sector};
  return sector;
}

void TOle2MiniFAT::Load(TByteStream& stream, const TOle2FAT& fat) {
  std::uint32_t current = header_.Get32(ole2hdr::kFirstMiniFatSector);
  std::uint32_t count = header_.Get32(ole2hdr::kMiniFatSectors);
  std::vector<std::uint8_t> sector(header_.SectorSize());
  TChainCheck chain(fat.Count());
  for (std::uint32_t i = 0; i < count; ++i) {
    // Some writers count a mini FAT sector they never wrote: the chain is what
    // holds the table, and a mini sector beyond it is refused when a stream needs it.
    if (current == kEndOfChain) break;
    chain.Visit(current);
    ReadSector(stream, header_, current, sector.data(), "the mini FAT");
    for (std::uint32_t k = 0; k < header_.EntriesPerSector(); ++k) entries_.push_back(GetLe32(sector.data() + 4 * k));
    current = fat.Next(current);
  }
}

std::uint32_t TOle2MiniFAT::Next(std::uint32_t miniSector) const {
  if (miniSector >= entries_.size()) throw EOle2Error(ole2msg::kFileInvalidRecords);
  return entries_[miniSector];
}

}  // namespace nuv2xls
