/*
 * Counts milliseconds on the steady clock, which wall-clock changes do not move, wrapping after
 * about 49.7 days.
 */
#include "eventlog/TickSource.h"

#include <chrono>

namespace nuv2xls {

uint32_t TMonotonicTickSource::TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace nuv2xls
