// The millisecond tick counter behind the one-minute refresh rule of point
// descriptions: 32 bits, wrapping, monotonic.
#pragma once
#include <cstdint>

namespace nuv2xls {

class TTickSource {
 public:
  virtual ~TTickSource() = default;
  virtual uint32_t TickCount() = 0;
};

// The system's monotonic clock in milliseconds, truncated to 32 bits.
class TMonotonicTickSource final : public TTickSource {
 public:
  uint32_t TickCount() override;
};

}  // namespace nuv2xls
