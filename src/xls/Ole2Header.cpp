/*
 * Reads and checks the header of a compound file, and turns sector numbers into checked reads of
 * the stream. Read fills the image and derives the sector sizes from it, so it must succeed before
 * the sector functions are given the header. ReadSector goes through ReadSectors, which has
 * CheckSectorInStream refuse a bad number or a missing sector before it seeks. The little-endian
 * helpers work byte by byte, so neither the machine's byte order nor alignment matters.
 */
#include "xls/Ole2Header.h"

#include <algorithm>
#include <cstring>

#include "xls/Ole2Error.h"

namespace nuv2xls {

namespace {
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
}  // namespace

std::uint16_t GetLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetLe32(const std::uint8_t* p) {
  // The casts come before the shifts because a byte promoted to int could be shifted into the sign
  // bit by 24.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

namespace {
// What a file without the compound file signature is: a bare BIFF2-4
// workbook begins with its BOF record (0x0009, 0x0209 or 0x0409).
std::string NotContainerReason(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return "an empty file";
  // Half the high byte plus 2 gives the version: 0x00 is BIFF2, 0x02 is BIFF3 and 0x04 is BIFF4.
  if (count >= 2 && bytes[0] == 0x09 && (bytes[1] == 0x00 || bytes[1] == 0x02 || bytes[1] == 0x04))
    return "an Excel 2.x-4.0 workbook (a BIFF" + std::to_string(2 + bytes[1] / 2) + " stream, not a compound file)";
  if (count >= 2 && bytes[0] == 0x09 && bytes[1] == 0x08) return "a bare BIFF5-8 workbook stream, not a compound file";
  return "not a compound file (no compound file signature)";
}
}  // namespace

void TOle2Header::Read(TByteStream& stream, const std::string& fileName) {
  start_ = stream.Position();
  fileName_ = fileName;
  // A position beyond the end counts as no bytes left; the plain subtraction would wrap to a huge
  // number.
  const std::uint64_t available = stream.Size() < start_ ? 0 : stream.Size() - start_;
  const std::size_t got =
      stream.Read(image_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(available, kImageSize)));
  // Compares only the bytes that were read, so a file cut off inside the signature is reported as
  // too short, not as another format. With nothing read the comparison succeeds trivially, hence
  // the separate test for 0.
  const bool hasSignature = std::memcmp(image_.data(), kSignature, std::min(got, sizeof kSignature)) == 0;
  if (!hasSignature || got == 0)
    throw EOle2Error(ole2msg::FileInvalid(fileName, NotContainerReason(image_.data(), got)));
  if (got < kImageSize)
    throw EOle2Error(ole2msg::FileInvalid(
        fileName, "shorter than a compound file header (" + std::to_string(available) + " bytes)"));
  sectorShift_ = GetLe16(image_.data() + ole2hdr::kSectorShift);
  std::uint32_t miniShift = GetLe16(image_.data() + ole2hdr::kMiniSectorShift);
  miniCutoff_ = Get32(ole2hdr::kMiniCutoff);
  // Only the two sector sizes of the format (512 and 4096 bytes), mini sectors
  // that divide them and the format's cutoff are accepted: other values would
  // make tables of absurd size or pad a written stream to gigabytes.
  if ((sectorShift_ != 9 && sectorShift_ != 12) || miniShift < 2 || miniShift > sectorShift_ || miniCutoff_ != 4096)
    throw EOle2Error(ole2msg::kFileInvalidRecords);
  // Computed only from accepted shifts: 9 gives 512 and 12 gives 4096. As a mini sector is no
  // larger than a sector, the count of mini sectors in a sector, by which the reader divides, is
  // at least 1.
  sectorSize_ = 1u << sectorShift_;
  miniSectorSize_ = 1u << miniShift;
}

void CheckSectorInStream(TByteStream& stream, const TOle2Header& header, std::uint32_t n, std::string_view what,
                         std::uint32_t needed) {
  // Numbers from kDifSect up are marks such as the end of a chain, not places in the file.
  if (n >= kDifSect) throw EOle2Error(ole2msg::kFileInvalidRecords);
  const std::uint64_t offset = header.SectorOffset(n);
  // The default for needed is cut down to one whole sector here.
  const std::uint64_t must = std::min(needed, header.SectorSize());
  // The first test keeps the subtraction from wrapping. Sector 3 of 512 bytes starts at 2048 when
  // the container starts at 0; a file of 2100 bytes has 52 of its bytes and passes only if no more
  // are needed.
  if (offset < stream.Size() && stream.Size() - offset >= must) return;
  throw EOle2Error(
      ole2msg::FileInvalid(header.FileName(), std::string(what) + " needs sector " + std::to_string(n) + " (bytes " +
                                                  std::to_string(offset) + "-" + std::to_string(offset + must - 1) +
                                                  "), past the end of the file at " + std::to_string(stream.Size()) +
                                                  " bytes: the file is cut short or damaged"));
}

void ReadSector(TByteStream& stream, const TOle2Header& header, std::uint32_t n, std::uint8_t* destination,
                std::string_view what, std::uint32_t needed) {
  ReadSectors(stream, header, n, 1, destination, what, needed);
}

void ReadSectors(TByteStream& stream, const TOle2Header& header, std::uint32_t first, std::size_t count,
                 std::uint8_t* destination, std::string_view what, std::uint32_t needed) {
  // The sectors lie in increasing order: the last one in the stream means all are.
  CheckSectorInStream(stream, header, static_cast<std::uint32_t>(first + count - 1), what,
                      std::max<std::uint32_t>(needed, 1));
  stream.Seek(header.SectorOffset(first));
  const std::size_t bytes = count * header.SectorSize();
  const std::size_t got = stream.Read(destination, bytes);
  // Only the last sector can be short after the check above; clearing the rest keeps old buffer
  // contents from passing as file data.
  if (got < bytes) std::memset(destination + got, 0, bytes - got);
}

}  // namespace nuv2xls
