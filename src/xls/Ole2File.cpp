/*
 * Opens a compound file, finds a stream by name and reads it front to back. The constructor loads
 * the header, the FAT, the mini FAT and the root entry; OpenNamedStream then checks a stream's
 * whole chain before any byte is read. ReadStreamBytes copies from a window onto the last buffered
 * sector when it can and otherwise follows the FAT or mini FAT chain. Once prepared_ is set,
 * listing, opening and reading are refused, and Close completes the rewrite.
 */
#include "xls/Ole2File.h"

#include <algorithm>
#include <cstring>

#include "platform/Encoding.h"

namespace nuv2xls {

// The order matters: the FAT is located through the header, and the mini FAT's own sectors are
// chained through the FAT. Only a pointer to the stream is kept, so the stream has to outlive this
// object, whose destructor may still finish a rewrite.
TOle2File::TOle2File(TByteStream& stream, const std::string& fileName) : stream_(&stream) {
  header_.Read(stream, fileName);
  fat_ = std::make_unique<TOle2FAT>(header_);
  fat_->Load(stream);
  miniFat_ = std::make_unique<TOle2MiniFAT>(header_);
  miniFat_->Load(stream, *fat_);
  buffer_ = std::make_unique<TSectorBuffer>(header_, stream);
  std::vector<std::uint8_t> sector(header_.SectorSize());
  ReadSector(stream, header_, header_.Get32(ole2hdr::kFirstDirSector), sector.data(), "the directory");
  root_ = std::make_unique<TOle2Directory>(sector.data());
  // The first entry holds the mini stream only as the root storage: read as
  // anything else, the streams in it would be lost on a rewrite.
  if (root_->Type() != TOle2Directory::kRoot)
    throw EOle2Error(ole2msg::FileInvalid(fileName, "the first directory entry is of type " +
                                                        std::to_string(root_->Type()) +
                                                        ", not 5 (the root storage): the directory is damaged"));
  CheckChainInFile(root_->StartSector(), root_->Size(), "the mini stream");
}

// Unlike CheckStreamChain, this accepts a chain that ends before size is covered; it fails on a
// loop, a sector outside the FAT or one the file does not hold.
void TOle2File::CheckChainInFile(std::uint32_t start, std::uint64_t size, std::string_view what) {
  TChainCheck chain(fat_->Count());
  const std::uint32_t sectorSize = header_.SectorSize();
  std::uint64_t covered = 0;
  for (std::uint32_t current = start; current != kEndOfChain && covered < size; current = fat_->Next(current)) {
    chain.Visit(current);
    // The last sector needs only the bytes still uncovered: for a size of 1000 and 512-byte
    // sectors, 512 and then 488.
    CheckSectorInStream(*stream_, header_, current, what,
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorSize, size - covered)));
    covered += sectorSize;
  }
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
  // Set before the work, so that when FinishRewrite throws, the destructor's call to Close does
  // not run it a second time.
  finished_ = true;
  FinishRewrite();
}

// One buffer serves the whole walk, so visit has to copy what it wants to keep. The walk has no
// early exit: a visitor that has found its entry still sees the remaining sectors.
void TOle2File::ForEachDirectorySector(const std::function<void(std::uint8_t*, std::uint32_t)>& visit) {
  std::vector<std::uint8_t> sector(header_.SectorSize());
  TChainCheck chain(fat_->Count());  // a directory chain that loops would never end
  for (std::uint32_t current = header_.Get32(ole2hdr::kFirstDirSector); current != kEndOfChain;
       current = fat_->Next(current)) {
    chain.Visit(current);
    ReadSector(*stream_, header_, current, sector.data(), "the directory");
    visit(sector.data(), current);
  }
}

std::vector<TOle2Directory> TOle2File::DirectoryEntries() {
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  std::vector<TOle2Directory> entries;
  ForEachDirectorySector([&](std::uint8_t* sector, std::uint32_t) {
    // A 512-byte sector gives four entries; unused ones are listed as well, in directory order.
    for (std::uint32_t off = 0; off + TOle2Directory::kEntrySize <= header_.SectorSize();
         off += TOle2Directory::kEntrySize)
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
  if (!found) throw EOle2Error(ole2msg::FileInvalid(header_.FileName(), MissingStreamReason(name)));
  // Checked before any member changes: a damaged chain throws and leaves the stream opened
  // earlier, with its position, as it was.
  CheckStreamChain(*found);
  openStream_ = std::move(found);
  position_ = 0;
  // The window is kept in stream offsets, so one left from the previous stream would answer reads
  // with that stream's bytes.
  window_ = nullptr;
  windowStart_ = windowEnd_ = 0;
}

// Why a stream is missing: Excel 5/95 keeps its workbook in a stream named
// "Book", whose BOF record (version 0x0500) tells it apart from a BIFF8
// workbook stored under that name.
std::string TOle2File::MissingStreamReason(std::u16string_view name) {
  const std::string wanted = "no \"" + Utf16ToUtf8(name) + "\" stream";
  std::unique_ptr<TOle2Directory> book;
  for (const TOle2Directory& entry : DirectoryEntries())
    if (!book && entry.Type() == TOle2Directory::kStream && entry.NameIs(u"Book"))
      book = std::make_unique<TOle2Directory>(entry);
  if (!book) return wanted;
  const std::string bookName = Utf16ToUtf8(book->Name());
  // Stays zero when the stream is damaged or shorter than six bytes, so the BIFF8 test below then
  // fails.
  std::uint8_t bof[6] = {};
  try {
    CheckStreamChain(*book);
    // The "Book" stream is opened for a moment so that ReadStreamBytes can fetch its start; it is
    // closed again below, which leaves no stream open.
    openStream_ = std::move(book);
    position_ = 0;
    window_ = nullptr;
    windowStart_ = windowEnd_ = 0;
    if (openStream_->Size() >= sizeof bof) ReadStreamBytes(bof, sizeof bof);
  } catch (const EOle2Error&) {
    // A damaged "Book" stream says nothing about its version.
  }
  openStream_.reset();
  position_ = 0;
  // A BOF identifier, then the version after the 2-byte length: the bytes 09 08 at offset 0 and 00
  // 06 at offset 4 mean BIFF8.
  if (GetLe16(bof) == 0x0809 && GetLe16(bof + 4) == 0x0600)
    return "its BIFF8 records are in a stream named \"" + bookName + "\", " + wanted;
  return "an Excel 5/95 workbook (" + wanted + ")";
}

// Checks once at opening that every sector the stream's size needs is on its
// chain, inside the tables and the file, and met only once; reading can then
// neither loop nor leave the tables.
void TOle2File::CheckStreamChain(const TOle2Directory& entry) {
  std::uint64_t size = entry.Size();
  // An empty stream needs no sector, so its start sector is not looked at. The rounding below also
  // relies on size being above zero.
  if (size == 0) return;
  // Every sector the size needs is on the chain and in the file.
  auto checkRegular = [&](std::uint32_t start, std::uint64_t bytes, std::string_view what) {
    TChainCheck chain(fat_->Count());
    const std::uint32_t sectorSize = header_.SectorSize();
    std::uint32_t current = start;
    // For 1025 bytes in 512-byte sectors, covered takes 0, 512 and 1024, and the third sector
    // needs one byte. A chain that ends early hands its end mark to Visit, which refuses it as
    // outside the table.
    for (std::uint64_t covered = 0;; covered += sectorSize) {
      chain.Visit(current);
      CheckSectorInStream(*stream_, header_, current, what,
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorSize, bytes - covered)));
      if (covered + sectorSize >= bytes) return;
      current = fat_->Next(current);
    }
  };
  const std::string what = "the stream \"" + Utf16ToUtf8(entry.Name()) + "\"";
  // Has to agree with the choice in ReadStreamBytesSlow, or the chain checked would not be the one
  // read. A size equal to the cutoff lies in regular sectors.
  if (size >= header_.MiniCutoff()) {
    checkRegular(entry.StartSector(), size, what);
    return;
  }
  TChainCheck miniChain(miniFat_->Count());
  std::uint32_t current = entry.StartSector();
  std::uint32_t highest = 0;
  // Rounds up: 65 bytes in 64-byte mini sectors take two.
  std::uint64_t miniSectors = (size - 1) / header_.MiniSectorSize() + 1;
  for (std::uint64_t i = 0; i < miniSectors; ++i) {
    miniChain.Visit(current);
    highest = std::max(highest, current);
    if (i + 1 < miniSectors) current = miniFat_->Next(current);
  }
  // The mini stream must reach past the highest mini sector used: if that is 9, with 64-byte mini
  // sectors, its first 640 bytes have to be in the file.
  checkRegular(root_->StartSector(), (static_cast<std::uint64_t>(highest) + 1) * header_.MiniSectorSize(),
               "the mini stream");
}

void TOle2File::ReadStreamBytes(void* destination, std::size_t count) {
  if (!openStream_) return;
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  std::uint64_t size = openStream_->Size();
  // All or nothing: with 10 bytes left, a request for 20 throws before anything is copied or the
  // position moves.
  if (position_ + count > size) throw EOle2Error(ole2msg::EndOfStream(position_ + count - size));
  if (count == 0) return;
  if (position_ >= windowStart_ && position_ + count <= windowEnd_) {
    std::memcpy(destination, window_ + (position_ - windowStart_), count);
    position_ += count;
    return;
  }
  ReadStreamBytesSlow(static_cast<std::uint8_t*>(destination), count);
}

// Expects the range check of ReadStreamBytes and a count above zero.
void TOle2File::ReadStreamBytesSlow(std::uint8_t* out, std::size_t count) {
  const std::uint64_t size = openStream_->Size();
  const std::uint32_t sectorSize = header_.SectorSize();
  // Loading may replace the bytes window_ points at, so the window stays empty until a regular
  // sector is loaded. Reads from the mini stream never set it.
  windowStart_ = windowEnd_ = 0;  // the cache is about to change
  if (size < header_.MiniCutoff()) {
    const std::uint32_t miniSize = header_.MiniSectorSize();
    const std::uint32_t perSector = sectorSize / miniSize;
    std::uint32_t mini = openStream_->StartSector();
    // The mini FAT keeps no record of the last walk, so each call starts from the first mini
    // sector; the cutoff bounds the steps.
    for (std::uint64_t i = 0; i < position_ / miniSize; ++i) mini = miniFat_->Next(mini);
    for (;;) {
      const std::uint8_t* data = buffer_->Load(fat_->Walk(root_->StartSector(), mini / perSector));
      std::size_t within = position_ % miniSize;
      std::size_t n = std::min<std::size_t>(count, miniSize - within);
      // Mini sector 9, at eight to a sector, lies in the second sector of the mini stream, 64
      // bytes in.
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
    std::size_t within = position_ % sectorSize;
    if (within == 0 && count >= sectorSize) {
      // Whole sectors that follow one another in the file go straight into
      // out, a run at a time, the way the stream is mostly laid out.
      std::uint32_t last = sector;
      std::size_t run = 1;
      // The count is tested before the chain is followed, so the run never outgrows out. For 1500
      // bytes in adjoining 512-byte sectors it stops at two, and the last 476 go through the
      // buffer.
      for (std::uint32_t next; (run + 1) * sectorSize <= count && (next = fat_->Next(last)) == last + 1; ++run)
        last = next;
      const std::size_t bytes = run * sectorSize;
      ReadSectors(*stream_, header_, sector, run, out, "the open stream", 1);  // its chain was checked at opening
      out += bytes;
      position_ += bytes;
      count -= bytes;
      if (count == 0) return;
      sector = fat_->Next(last);
      continue;
    }
    const std::uint8_t* data = buffer_->Load(sector);
    window_ = data;
    // At position 700 in 512-byte sectors the window spans 512 to 1024. It may reach past the
    // stream's end; the size check in ReadStreamBytes keeps reads inside.
    windowStart_ = position_ - within;
    windowEnd_ = windowStart_ + sectorSize;
    std::size_t n = std::min<std::size_t>(count, sectorSize - within);
    std::memcpy(out, data + within, n);
    out += n;
    position_ += n;
    count -= n;
    // Returns before stepping on, since the stream's last sector may have no successor to load.
    if (count == 0) return;
    sector = fat_->Next(sector);
  }
}

bool TOle2File::AtEnd(int margin) {
  if (prepared_) throw EOle2Error(ole2msg::InvalidOperation());
  // Signed, so that a negative margin works too. With a margin of 4, a 100-byte stream counts as
  // ended from position 96.
  return static_cast<std::int64_t>(position_) + margin >= static_cast<std::int64_t>(StreamSize());
}

std::uint64_t TOle2File::StreamSize() const { return openStream_ ? openStream_->Size() : 0; }

std::uint64_t TOle2File::StreamPosition() const {
  // During a rewrite the position is the open stream's full size, not the reading position.
  if (prepared_) return openStream_ ? openStream_->Size() : 0;
  return position_;
}

}  // namespace nuv2xls
