#include "xls/SectorBuffer.h"

namespace nuv2xls {

const std::uint8_t* TSectorBuffer::Load(std::uint32_t n) {
  if (sector_ != static_cast<std::int64_t>(n)) {
    sector_ = -1;                                                          // a failed read leaves nothing cached
    ReadSector(stream_, header_, n, bytes_.data(), "the open stream", 1);  // its chain was checked at opening
    sector_ = n;
  }
  return bytes_.data();
}

}  // namespace nuv2xls
