#include "xls/Ole2Header.h"

#include <cstring>

#include "xls/Ole2Error.h"

namespace nuv2xls {

namespace {
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
}

std::uint16_t GetLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetLe32(const std::uint8_t* p) {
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

void TOle2Header::Read(TByteStream& stream) {
  start_ = stream.Position();
  if (stream.Size() < start_ || stream.Size() - start_ < kImageSize) throw EOle2Error(ole2msg::FileInvalid());
  if (stream.Read(image_.data(), kImageSize) != kImageSize) throw EOle2Error(ole2msg::FileInvalid());
  if (std::memcmp(image_.data(), kSignature, sizeof kSignature) != 0) throw EOle2Error(ole2msg::FileInvalid());
  sectorShift_ = GetLe16(image_.data() + ole2hdr::kSectorShift);
  std::uint32_t miniShift = GetLe16(image_.data() + ole2hdr::kMiniSectorShift);
  miniCutoff_ = Get32(ole2hdr::kMiniCutoff);
  // Only the two sector sizes of the format (512 and 4096 bytes), mini sectors
  // that divide them and the format's cutoff are accepted: other values would
  // make tables of absurd size or pad a written stream to gigabytes.
  if ((sectorShift_ != 9 && sectorShift_ != 12) || miniShift < 2 || miniShift > sectorShift_ ||
      miniCutoff_ != 4096)
    throw EOle2Error(ole2msg::kFileInvalidRecords);
  sectorSize_ = 1u << sectorShift_;
  miniSectorSize_ = 1u << miniShift;
}

void ReadSector(TByteStream& stream, const TOle2Header& header, std::uint32_t n, std::uint8_t* destination) {
  std::uint64_t offset = header.SectorOffset(n);
  if (n >= kDifSect || offset >= stream.Size()) throw EOle2Error(ole2msg::kFileInvalidRecords);
  stream.Seek(offset);
  std::size_t got = stream.Read(destination, header.SectorSize());
  if (got < header.SectorSize()) std::memset(destination + got, 0, header.SectorSize() - got);
}

} // namespace nuv2xls
