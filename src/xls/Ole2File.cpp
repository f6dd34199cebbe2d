#include "xls/Ole2File.h"

#include <algorithm>
#include <cstring>

#include "platform/Encoding.h"

namespace nuv2xls {

TOle2File::TOle2File(TByteStream& stream) : stream_(&stream) {
  header_.Read(stream);
  fat_ = std::make_unique<TOle2FAT>(header_);
  fat_->Load(stream);
  miniFat_ = std::make_unique<TOle2MiniFAT>(header_);
  miniFat_->Load(stream, *fat_);
  buffer_ = std::make_unique<TSectorBuffer>(header_, stream);
  std::vector<std::uint8_t> sector(header_.SectorSize());
  ReadSector(stream, header_, header_.Get32(ole2hdr::kFirstDirSector), sector.data());
  root_ = std::make_unique<TOle2Directory>(sector.data());
}

TOle2File::~TOle2File() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close reports to callers that ask.
  }
}

void TOle2File::Close() {
  if (!prepared_ || finished_) return;
  finished_ = true;
  FinishRewrite();
}

void TOle2File::ForEachDirectorySector(const std::function<void(std::uint8_t*, std::uint32_t)>& visit) {
  std::vector<std::uint8_t> sector(header_.SectorSize());
  TChainCheck chain(fat_->Count());  // a directory chain that loops would never end
  for (std::uint32_t current = header_.Get32(ole2hdr::kFirstDirSector); current != kEndOfChain;
       current = fat_->Next(current)) {
    chain.Visit(current);
    ReadSector(*stream_, header_, current, sector.data());
    visit(sector.data(), current);
  }
}

std::vector<TOle2Directory> TOle2File::DirectoryEntries() {
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  std::vector<TOle2Directory> entries;
  ForEachDirectorySector([&](std::uint8_t* sector, std::uint32_t) {
    for (std::uint32_t off = 0; off + TOle2Directory::kEntrySize <= header_.SectorSize(); off += TOle2Directory::kEntrySize)
      entries.emplace_back(sector + off);
  });
  return entries;
}

void TOle2File::OpenNamedStream(std::u16string_view name) {
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation(Utf16ToUtf8(name)));
  std::unique_ptr<TOle2Directory> found;
  ForEachDirectorySector([&](std::uint8_t* sector, std::uint32_t) {
    for (std::uint32_t off = 0; !found && off + TOle2Directory::kEntrySize <= header_.SectorSize();
         off += TOle2Directory::kEntrySize) {
      TOle2Directory entry(sector + off);
      if (entry.NameIs(name)) found = std::make_unique<TOle2Directory>(entry);
    }
  });
  if (!found) throw EOle2Error(ole2msg::FileInvalid());
  CheckStreamChain(*found);
  openStream_ = std::move(found);
  position_ = 0;
  window_ = nullptr;
  windowStart_ = windowEnd_ = 0;
}

// Checks once at opening that every sector the stream's size needs is on its
// chain, inside the tables and the file, and met only once; reading can then
// neither loop nor leave the tables.
void TOle2File::CheckStreamChain(const TOle2Directory& entry) {
  std::uint64_t size = entry.Size();
  if (size == 0) return;
  auto checkRegular = [&](std::uint32_t start, std::uint64_t sectors) {
    TChainCheck chain(fat_->Count());
    std::uint32_t current = start;
    for (std::uint64_t i = 0; i < sectors; ++i) {
      chain.Visit(current);
      if (header_.SectorOffset(current) >= stream_->Size()) throw EOle2Error(ole2msg::kFileInvalidRecords);
      if (i + 1 < sectors) current = fat_->Next(current);
    }
  };
  if (size >= header_.MiniCutoff()) {
    checkRegular(entry.StartSector(), (size - 1) / header_.SectorSize() + 1);
    return;
  }
  TChainCheck miniChain(miniFat_->Count());
  std::uint32_t current = entry.StartSector();
  std::uint32_t highest = 0;
  std::uint64_t miniSectors = (size - 1) / header_.MiniSectorSize() + 1;
  for (std::uint64_t i = 0; i < miniSectors; ++i) {
    miniChain.Visit(current);
    highest = std::max(highest, current);
    if (i + 1 < miniSectors) current = miniFat_->Next(current);
  }
  std::uint32_t perSector = header_.SectorSize() / header_.MiniSectorSize();
  checkRegular(root_->StartSector(), highest / perSector + 1);
}

void TOle2File::ReadStreamBytes(void* destination, std::size_t count) {
  if (!openStream_) return;
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  std::uint64_t size = openStream_->Size();
  if (position_ + count > size) throw EOle2Error(ole2msg::EndOfStream(position_ + count - size));
  if (count == 0) return;
  if (position_ >= windowStart_ && position_ + count <= windowEnd_) {
    std::memcpy(destination, window_ + (position_ - windowStart_), count);
    position_ += count;
    return;
  }
  ReadStreamBytesSlow(static_cast<std::uint8_t*>(destination), count);
}

void TOle2File::ReadStreamBytesSlow(std::uint8_t* out, std::size_t count) {
  const std::uint64_t size = openStream_->Size();
  const std::uint32_t sectorSize = header_.SectorSize();
  windowStart_ = windowEnd_ = 0;  // the cache is about to change
  if (size < header_.MiniCutoff()) {
    const std::uint32_t miniSize = header_.MiniSectorSize();
    const std::uint32_t perSector = sectorSize / miniSize;
    std::uint32_t mini = openStream_->StartSector();
    for (std::uint64_t i = 0; i < position_ / miniSize; ++i) mini = miniFat_->Next(mini);
    for (;;) {
      const std::uint8_t* data = buffer_->Load(fat_->Walk(root_->StartSector(), mini / perSector));
      std::size_t within = position_ % miniSize;
      std::size_t n = std::min<std::size_t>(count, miniSize - within);
      std::memcpy(out, data + (mini % perSector) * miniSize + within, n);
      out += n;
      position_ += n;
      count -= n;
      if (count == 0) return;
      mini = miniFat_->Next(mini);
    }
  }
  std::uint32_t sector = fat_->Walk(openStream_->StartSector(), position_ / sectorSize);
  for (;;) {
    const std::uint8_t* data = buffer_->Load(sector);
    std::size_t within = position_ % sectorSize;
    window_ = data;
    windowStart_ = position_ - within;
    windowEnd_ = windowStart_ + sectorSize;
    std::size_t n = std::min<std::size_t>(count, sectorSize - within);
    std::memcpy(out, data + within, n);
    out += n;
    position_ += n;
    count -= n;
    if (count == 0) return;
    sector = fat_->Next(sector);
  }
}

bool TOle2File::AtEnd(int margin) {
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  return static_cast<std::int64_t>(position_) + margin >= static_cast<std::int64_t>(StreamSize());
}

std::uint64_t TOle2File::StreamSize() const { return openStream_ ? openStream_->Size() : 0; }

std::uint64_t TOle2File::StreamPosition() const {
  if (prepared_) return openStream_ ? openStream_->Size() : 0;
  return position_;
}

} // namespace nuv2xls
