// The compound file header image and the sector geometry taken from it.
// [MS-CFB] 2.2 Compound File Header.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xls/ByteStream.h"

namespace nuv2xls {

inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;

// Header field offsets.
namespace ole2hdr {
inline constexpr std::size_t kSectorShift = 30;
inline constexpr std::size_t kMiniSectorShift = 32;
inline constexpr std::size_t kFatSectors = 44;
inline constexpr std::size_t kFirstDirSector = 48;
inline constexpr std::size_t kMiniCutoff = 56;
inline constexpr std::size_t kFirstMiniFatSector = 60;
inline constexpr std::size_t kMiniFatSectors = 64;
inline constexpr std::size_t kFirstDifatSector = 68;
inline constexpr std::size_t kDifatSectors = 72;
}  // namespace ole2hdr

std::uint16_t GetLe16(const std::uint8_t* p);
std::uint32_t GetLe32(const std::uint8_t* p);
void PutLe16(std::uint8_t* p, std::uint16_t value);
void PutLe32(std::uint8_t* p, std::uint32_t value);

class TOle2Header {
 public:
  static constexpr std::size_t kImageSize = 76;      // header bytes kept in memory
  static constexpr std::size_t kDifatEntries = 109;  // DIFAT entries in the header
  static constexpr std::size_t kHeaderSize = 512;

  // Reads the image at the stream's position, which becomes the container's
  // start; fileName names the file in the messages of a refusal.
  void Read(TByteStream& stream, const std::string& fileName = "");

  std::uint32_t Get32(std::size_t offset) const { return GetLe32(image_.data() + offset); }
  void Set32(std::size_t offset, std::uint32_t value) { PutLe32(image_.data() + offset, value); }
  const std::array<std::uint8_t, kImageSize>& Image() const { return image_; }

  // The file's name for messages, empty when the caller gave none.
  const std::string& FileName() const { return fileName_; }
  std::uint64_t Start() const { return start_; }
  void SetStart(std::uint64_t start) { start_ = start; }
  std::uint32_t SectorSize() const { return sectorSize_; }
  std::uint32_t SectorShift() const { return sectorShift_; }
  std::uint32_t MiniSectorSize() const { return miniSectorSize_; }
  std::uint32_t MiniCutoff() const { return miniCutoff_; }
  std::uint32_t EntriesPerSector() const { return sectorSize_ / 4; }
  // Sector n follows the header area, which is one sector long (512 bytes in version 3).
  std::uint64_t SectorOffset(std::uint32_t n) const {
    return start_ + (static_cast<std::uint64_t>(n) + 1) * sectorSize_;
  }

 private:
  std::array<std::uint8_t, kImageSize> image_{};
  std::string fileName_;
  std::uint64_t start_ = 0;
  std::uint32_t sectorShift_ = 9;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t miniSectorSize_ = 64;
  std::uint32_t miniCutoff_ = 4096;
};

// Reads sector n of the container whole. Its first `needed` bytes (all of it
// unless the caller needs fewer) must lie in the stream, else the container is
// cut short and refused, `what` naming the structure that needs the sector;
// the rest of a sector cut short reads as zeros.
void ReadSector(TByteStream& stream, const TOle2Header& header, std::uint32_t n, std::uint8_t* destination,
                std::string_view what, std::uint32_t needed = 0xFFFFFFFF);
// The same for `count` sectors that follow one another from `first`, in one
// read; `needed` applies to the last of them.
void ReadSectors(TByteStream& stream, const TOle2Header& header, std::uint32_t first, std::size_t count,
                 std::uint8_t* destination, std::string_view what, std::uint32_t needed = 0xFFFFFFFF);
// Fails unless the first `needed` bytes of sector n lie in the stream.
void CheckSectorInStream(TByteStream& stream, const TOle2Header& header, std::uint32_t n, std::string_view what,
                         std::uint32_t needed = 0xFFFFFFFF);

}  // namespace nuv2xls
