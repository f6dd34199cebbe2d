// One 128-byte directory entry of a compound file.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "xls/Ole2Header.h"

namespace nuv2xls {

// The text in upper case, as compound file names are compared: Latin and
// Cyrillic letters, the rest unchanged.
std::u16string UpperCaseName(std::u16string text);

class TOle2Directory {
 public:
  static constexpr std::size_t kEntrySize = 128;
  enum TType : std::uint8_t { kEmpty = 0, kStorage = 1, kStream = 2, kRoot = 5 };

  TOle2Directory() = default;
  explicit TOle2Directory(const std::uint8_t* entry);

  // The name: (length − 2) / 2 UTF-16 units, empty when the stored length is below 2 or above 64.
  std::u16string Name() const;
  // Compound file names compare without regard to letter case.
  bool NameIs(std::u16string_view name) const;
  std::uint8_t Type() const { return image_[66]; }
  std::uint32_t StartSector() const { return GetLe32(image_.data() + 116); }
  void SetStartSector(std::uint32_t sector) { PutLe32(image_.data() + 116, sector); }
  std::uint64_t Size() const { return size_; }
  void SetSize(std::uint64_t size);
  const std::array<std::uint8_t, kEntrySize>& Image() const { return image_; }

 private:
  std::array<std::uint8_t, kEntrySize> image_{};
  std::uint64_t size_ = 0;
};

}  // namespace nuv2xls
