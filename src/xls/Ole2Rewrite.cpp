// The write path of the container: the copy into the output, the appended
// stream and the completion of the output's tables and header.
#include <algorithm>
#include <cstring>

#include "platform/Encoding.h"
#include "xls/Ole2File.h"

namespace nuv2xls {

namespace {
void ChainInto(std::vector<std::uint32_t>& newFat, TOle2Header& header, std::size_t headerField, std::int64_t& previous,
               std::uint32_t sector) {
  // A negative previous means the chain is still empty, so its first sector goes into the header.
  // For sectors 4 and then 9, the header field gets 4 and newFat[4] gets 9. The caller must
  // already have added the new sector's own entry as an end mark.
  if (previous < 0)
    header.Set32(headerField, sector);
  else
    newFat[static_cast<std::size_t>(previous)] = sector;
  previous = sector;
}
}  // namespace

// Copies the data of a large stream or of the root's mini stream contiguously
// to the output, pointing the entry at its new first sector.
void TOle2File::CopyStreamData(TByteStream& output, std::uint64_t outStart, TOle2Directory& entry,
                               std::vector<std::uint32_t>& newFat) {
  const std::uint32_t sectorSize = header_.SectorSize();
  std::uint32_t source = entry.StartSector();
  // The size of newFat is the number of the next sector to be written, because one entry is added
  // for each sector put out. It must be taken before the loop adds more.
  if (source != kEndOfChain) entry.SetStartSector(static_cast<std::uint32_t>(newFat.size()));
  std::vector<std::uint8_t> sector(sectorSize);
  TChainCheck chain(fat_->Count());
  std::uint64_t copied = 0;
  const std::string what = entry.Type() == TOle2Directory::kRoot ? std::string("the mini stream")
                                                                 : "the stream \"" + Utf16ToUtf8(entry.Name()) + "\"";
  while (source != kEndOfChain && copied < entry.Size()) {
    chain.Visit(source);
    ReadSector(*stream_, header_, source, sector.data(), what,
               static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorSize, entry.Size() - copied)));
    output.Write(sector.data(), sectorSize);
    std::uint64_t count = newFat.size();
    // Sector number count has just been written after the header area, so the output must stand at
    // count + 2 sectors: 1024 for the first 512-byte one. Any other position means that the data
    // and newFat no longer agree.
    if (output.Position() != outStart + (count + 2) * sectorSize) throw EOle2Error(ole2msg::kNewStreamIo);
    source = fat_->Next(source);
    copied += sectorSize;
    newFat.push_back(source == kEndOfChain || copied >= entry.Size() ? kEndOfChain
                                                                     : static_cast<std::uint32_t>(count + 1));
  }
}

void TOle2File::CopyMiniFat(TByteStream& output, std::vector<std::uint32_t>& newFat) {
  std::vector<std::uint8_t> sector(header_.SectorSize());
  TChainCheck chain(fat_->Count());
  std::int64_t previous = -1;
  std::uint32_t copied = 0;
  std::uint32_t source = header_.Get32(ole2hdr::kFirstMiniFatSector);
  // The old start has been read just above; a container without a mini FAT keeps this end mark.
  // The sectors are copied unchanged, since their numbers count mini sectors within the mini
  // stream, whose order the copy preserves.
  header_.Set32(ole2hdr::kFirstMiniFatSector, kEndOfChain);
  for (; source != kEndOfChain; source = fat_->Next(source)) {
    chain.Visit(source);
    ReadSector(*stream_, header_, source, sector.data(), "the mini FAT");
    output.Write(sector.data(), sector.size());
    std::uint32_t placed = static_cast<std::uint32_t>(newFat.size());
    newFat.push_back(kEndOfChain);
    ChainInto(newFat, header_, ole2hdr::kFirstMiniFatSector, previous, placed);
    ++copied;
  }
  // The count of the sectors written, which is the source's own unless it
  // counted sectors its chain does not hold.
  header_.Set32(ole2hdr::kMiniFatSectors, copied);
}

void TOle2File::StartRewrite(TByteStream& output, std::u16string_view name) {
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  // Reading state is dropped first, but stream_ and fat_ stay on the source until the copy is
  // complete, because the walks below follow its chains.
  openStream_.reset();
  position_ = 0;
  window_ = nullptr;
  windowStart_ = windowEnd_ = 0;
  const std::uint32_t sectorSize = header_.SectorSize();
  std::vector<std::uint32_t> newFat;
  const std::uint64_t outStart = output.Position();
  output.Seek(outStart + sectorSize);  // the header area is written last

  std::unique_ptr<TOle2Directory> target;
  std::int64_t previousDir = -1;
  ForEachDirectorySector([&](std::uint8_t* sector, std::uint32_t) {
    std::int64_t targetOffset = -1;
    for (std::uint32_t off = 0; off + TOle2Directory::kEntrySize <= sectorSize; off += TOle2Directory::kEntrySize) {
      TOle2Directory entry(sector + off);
      const std::uint8_t type = entry.Type();
      const bool isStream = type == TOle2Directory::kStream;
      const bool named = !target && entry.NameIs(name);
      // The root's mini stream is copied as a whole and carries these streams along, so their
      // start numbers remain valid.
      if (isStream && entry.Size() < header_.MiniCutoff() && !named) continue;  // stays in the mini stream
      if (!isStream && type != TOle2Directory::kRoot) continue;                 // storage or unused
      if (named) {
        // The old data is not copied. The entry is written empty for now, and FinishRewrite
        // overwrites it once the size is known.
        entry.SetStartSector(kEndOfChain);
        entry.SetSize(0);
        target = std::make_unique<TOle2Directory>(entry);
        targetOffset = off;
      } else {
        CopyStreamData(output, outStart, entry, newFat);
      }
      std::memcpy(sector + off, entry.Image().data(), TOle2Directory::kEntrySize);
    }
    // Taken before the sector is written: a directory sector going to 5120 with the entry at
    // offset 128 gives 5248. The data of its streams went out earlier, so the entries already hold
    // their new starts.
    if (targetOffset >= 0) entryOutputPosition_ = static_cast<std::int64_t>(output.Position()) + targetOffset;
    output.Write(sector, sectorSize);
    std::uint32_t placed = static_cast<std::uint32_t>(newFat.size());
    newFat.push_back(kEndOfChain);
    // This changes the header field where the directory walk began, which does no harm as the walk
    // read it once before its first visit.
    ChainInto(newFat, header_, ole2hdr::kFirstDirSector, previousDir, placed);
  });
  if (!target) throw EOle2Error(ole2msg::InvalidOperation());
  CopyMiniFat(output, newFat);

  // From here the members switch to the output. The old FAT had to last until CopyMiniFat was done
  // with it.
  fat_ = std::make_unique<TOle2FAT>(header_);
  for (std::uint32_t value : newFat) fat_->Append(value);
  stream_ = &output;
  header_.SetStart(outStart);
  buffer_ = std::make_unique<TSectorBuffer>(header_, output);
  root_.reset();
  prepared_ = true;
  // The next free sector number, which is also where the output now stands, so WriteBytes can
  // simply append.
  target->SetStartSector(fat_->Count());
  target->SetSize(0);
  openStream_ = std::move(target);
}

void TOle2File::WriteBytes(const void* source, std::size_t count) {
  if (!openStream_) return;
  if (!prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  // Pending bytes go out first to keep the order. With 65000 buffered and 600 coming, the buffer
  // is flushed and the 600 start it anew; a block of 65536 or more finds it empty and is written
  // directly.
  if (writeFill_ + count > kWriteBufferSize) FlushWrites();
  if (count >= kWriteBufferSize) {
    stream_->Write(source, count);
  } else if (count > 0) {
    if (!writeBuffer_) writeBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBufferSize);
    std::memcpy(writeBuffer_.get() + writeFill_, source, count);
    writeFill_ += count;
  }
  openStream_->SetSize(openStream_->Size() + count);
}

void TOle2File::FlushWrites() {
  if (writeFill_ == 0) return;
  const std::size_t count = writeFill_;
  // Cleared before the write, so that bytes whose write failed are not sent again by a later
  // flush.
  writeFill_ = 0;
  stream_->Write(writeBuffer_.get(), count);
}

void TOle2File::WriteWord(std::uint16_t value) {
  if (!openStream_) return;
  if (!prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  std::uint8_t bytes[2];
  PutLe16(bytes, value);
  WriteBytes(bytes, sizeof bytes);
}

namespace {
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
}  // namespace

// Pads the stream, works out the table sizes, then patches the directory entry and writes the
// header, the DIFAT and the FAT. After the N copied sectors come S sectors of data, one free
// sector, D of DIFAT and F of FAT.
void TOle2File::FinishRewrite() {
  FlushWrites();
  TByteStream& out = *stream_;
  const std::uint32_t sectorSize = header_.SectorSize();
  std::uint64_t size = openStream_->Size();
  std::vector<std::uint8_t> zeros(std::max<std::uint32_t>(sectorSize, header_.MiniCutoff()), 0);
  // A stream below the cutoff would be looked up in the mini FAT, so it is filled up to 4096 bytes
  // and its entry shows that size: 3000 bytes gain 1096 zeros.
  if (size < header_.MiniCutoff()) {
    out.Write(zeros.data(), header_.MiniCutoff() - size);
    size = header_.MiniCutoff();
  }
  // This padding is not counted in the entry: 5000 bytes fill 5120 but keep their size.
  if (size % sectorSize != 0) out.Write(zeros.data(), sectorSize - size % sectorSize);
  // A FAT of 32-bit numbers cannot describe a stream beyond what they can count.
  const std::uint64_t N = fat_->Count();
  const std::uint64_t S = (size - 1) / sectorSize + 1;
  const std::uint64_t E = sectorSize / 4;
  if (size > 0xFFFFFFFFull || N + S + 1 >= kDifSect / 2) throw EOle2Error(ole2msg::kNewStreamIo);

  std::uint64_t D = 0, F = 0;
  for (;;) {
    // The FAT must also describe its own sectors and those of the DIFAT, so both counts are raised
    // until they agree. With E = 128 and 128 sectors so far, F starts at 1, but 129 entries need
    // 2. The header lists 109 FAT sectors; a DIFAT sector lists E - 1 more, its last slot being
    // the link, so F = 110 makes D = 1 and calls for another round.
    F = CeilDiv(N + S + 1 + D, E);
    for (std::uint64_t next; (next = CeilDiv(N + S + 1 + D + F, E)) != F;) F = next;
    std::uint64_t newD = F > TOle2Header::kDifatEntries ? CeilDiv(F - TOle2Header::kDifatEntries, E - 1) : 0;
    if (newD == D) break;
    D = newD;
  }
  const std::uint64_t A = N + S + 1;  // first DIFAT sector
  const std::uint64_t B = A + D;      // first FAT sector
  // These fields must be set before the header image is copied into head.
  header_.Set32(ole2hdr::kFatSectors, static_cast<std::uint32_t>(F));
  header_.Set32(ole2hdr::kDifatSectors, static_cast<std::uint32_t>(D));
  header_.Set32(ole2hdr::kFirstDifatSector, D > 0 ? static_cast<std::uint32_t>(A) : kEndOfChain);

  TOle2Directory entry = *openStream_;
  entry.SetStartSector(static_cast<std::uint32_t>(N));
  entry.SetSize(size);
  out.Seek(static_cast<std::uint64_t>(entryOutputPosition_));
  out.Write(entry.Image().data(), TOle2Directory::kEntrySize);

  // Bytes of 0xFF make unused DIFAT slots read as kFreeSect. The 76 image bytes and 109 slots of 4
  // bytes fill the 512 exactly.
  std::vector<std::uint8_t> head(TOle2Header::kHeaderSize, 0xFF);
  std::memcpy(head.data(), header_.Image().data(), TOle2Header::kImageSize);
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(F, TOle2Header::kDifatEntries); ++i)
    PutLe32(head.data() + TOle2Header::kImageSize + 4 * i, static_cast<std::uint32_t>(B + i));
  out.Seek(header_.Start());
  out.Write(head.data(), head.size());

  std::vector<std::uint8_t> sector(sectorSize);
  // The seek passes over the free sector left after the data.
  out.Seek(header_.SectorOffset(static_cast<std::uint32_t>(A)));
  for (std::uint64_t k = 0; k < D; ++k) {
    std::fill(sector.begin(), sector.end(), 0xFF);
    const bool last = k + 1 == D;
    // The last DIFAT sector takes the remainder, from 1 to E - 1. With E = 128, F = 110 lists 1, F
    // = 236 lists 127, and F = 237 lists 1 in a second sector.
    const std::uint64_t listed = last ? (F - 110) % (E - 1) + 1 : E - 1;
    for (std::uint64_t j = 0; j < listed; ++j)
      PutLe32(sector.data() + 4 * j, static_cast<std::uint32_t>(B + TOle2Header::kDifatEntries + (E - 1) * k + j));
    PutLe32(sector.data() + sectorSize - 4, last ? kFreeSect : static_cast<std::uint32_t>(A + k + 1));
    out.Write(sector.data(), sectorSize);
  }

  // The FAT, written a sector at a time.
  std::uint64_t written = 0;
  // The slot in the current sector; put writes the sector out when E values are in it. The values
  // must come in sector order, as a value's place in the FAT is the sector it describes.
  std::size_t fill = 0;
  auto put = [&](std::uint32_t value) {
    PutLe32(sector.data() + 4 * fill, value);
    if (++fill == E) {
      out.Write(sector.data(), sectorSize);
      fill = 0;
    }
    ++written;
  };
  for (std::uint32_t value : fat_->Entries()) put(value);
  // The stream's chain ends at its last data sector. The sector after it is
  // kept in the layout but left free: readers that check a chain against the
  // stream's size refuse a chain longer than the data.
  for (std::uint64_t i = 1; i < S; ++i) put(static_cast<std::uint32_t>(N + i));
  put(kEndOfChain);
  put(kFreeSect);
  for (std::uint64_t i = 0; i < D; ++i) put(kDifSect);
  // The tables mark their own sectors in the order they were laid out. The filling after this
  // completes the last FAT sector, which put would otherwise leave unwritten.
  for (std::uint64_t i = 0; i < F; ++i) put(kFatSect);
  while (written < F * E) put(kFreeSect);
}

}  // namespace nuv2xls
