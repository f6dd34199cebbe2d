/*
 * Holds a directory entry as its raw 128-byte image and decodes fields from it on request; the
 * size is also kept apart, in 64 bits.
 */
#include "xls/Ole2Directory.h"

#include <cstring>

namespace nuv2xls {

TOle2Directory::TOle2Directory(const std::uint8_t* entry) {
  std::memcpy(image_.data(), entry, kEntrySize);
  size_ = GetLe32(image_.data() + 120);
}

std::u16string TOle2Directory::Name() const {
  unsigned length = image_[64];  // only the low byte counts
  if (length < 2 || length > 64) return {};
  // The length is in bytes and includes a two-byte terminator: 22 gives 10 characters.
  std::u16string name((length - 2) / 2, u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(GetLe16(image_.data() + 2 * i));
  return name;
}

std::u16string UpperCaseName(std::u16string text) {
  for (char16_t& c : text) {
    // 0x00F7 is the division sign, not a letter; subtracting 32 would make it the multiplication
    // sign.
    if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) || (c >= 0x0430 && c <= 0x044F))
      c = static_cast<char16_t>(c - 32);
    else if (c >= 0x0450 && c <= 0x045F)
      c = static_cast<char16_t>(c - 80);
  }
  return text;
}

bool TOle2Directory::NameIs(std::u16string_view name) const {
  const std::u16string own = Name();
  return own.size() == name.size() && UpperCaseName(own) == UpperCaseName(std::u16string(name));
}

void TOle2Directory::SetSize(std::uint64_t size) {
  size_ = size;
  // The image takes only the low 32 bits; Size() returns the full value.
  PutLe32(image_.data() + 120, static_cast<std::uint32_t>(size));
}

}  // namespace nuv2xls
