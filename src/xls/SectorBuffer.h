// A one-sector read cache over the container's stream.
#pragma once
#include <cstdint>
#include <vector>

#include "xls/ByteStream.h"
#include "xls/Ole2Header.h"

namespace nuv2xls {

class TSectorBuffer {
 public:
  TSectorBuffer(const TOle2Header& header, TByteStream& stream)
      : header_(header), stream_(stream), bytes_(header.SectorSize()) {}

  // The bytes of sector n, read unless it is the one already held.
  const std::uint8_t* Load(std::uint32_t n);

 private:
  const TOle2Header& header_;
  TByteStream& stream_;
  std::vector<std::uint8_t> bytes_;
  std::int64_t sector_ = -1;  // the sector held, -1 when none
};

}  // namespace nuv2xls
