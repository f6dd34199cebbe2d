// The clock the schedule reads: real instants in milliseconds since the Unix
// epoch, and the local wall-clock reading of an instant. Behind an interface
// so that schedules can be run over simulated days.
#pragma once
#include <cstdint>

#include "platform/DateTime.h"

namespace nuv2xls {

class TClock {
 public:
  virtual ~TClock() = default;
  virtual int64_t NowUnixMs() = 0;
  TDateTime NowLocal() { return LocalDateTimeOfUnixMs(NowUnixMs()); }

  static TDateTime LocalDateTimeOfUnixMs(int64_t unixMs);
};

class TSystemClock final : public TClock {
 public:
  int64_t NowUnixMs() override;
};

// The first instant at or after fromUnixMs at which the local wall clock reads
// wall or later. Where local time repeats an hour this is the first reading
// after fromUnixMs; where it skips one (the wall time does not exist) it is the
// instant of the jump, and inGap (when given) is set.
int64_t FirstInstantReaching(TDateTime wall, int64_t fromUnixMs, bool* inGap = nullptr);

}  // namespace nuv2xls
