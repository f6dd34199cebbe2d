#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace nuv2xls {

namespace {

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time value

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Local offset east of UTC at an instant, in milliseconds.
int64_t OffsetMs(int64_t unixMs) {
  time_t t = static_cast<time_t>(FloorDiv(unixMs, 1000));
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

// The wall-clock reading of an instant as milliseconds of a UTC-like scale.
int64_t WallMs(int64_t unixMs) { return unixMs + OffsetMs(unixMs); }

}  // namespace

int64_t TSystemClock::NowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TDateTime TClock::LocalDateTimeOfUnixMs(int64_t unixMs) {
  int64_t wall = WallMs(unixMs);
  int64_t days = FloorDiv(wall, kMSecsPerDay);
  int64_t msOfDay = wall - days * kMSecsPerDay;
  return static_cast<double>(days + kUnixEpochDays) + static_cast<double>(msOfDay) / kMSecsPerDay;
}

int64_t FirstInstantReaching(TDateTime wall, int64_t fromUnixMs, bool* inGap) {
  if (inGap) *inGap = false;
  if (!std::isfinite(wall)) return fromUnixMs;
  const int64_t target = std::llround((wall - kUnixEpochDays) * static_cast<double>(kMSecsPerDay));
  // The offsets a day before and after the target and at it give every
  // instant that reads the target (two where an hour repeats, none where
  // one is skipped).
  int64_t candidates[3] = {target - OffsetMs(target - kMSecsPerDay), target - OffsetMs(target + kMSecsPerDay),
                           target - OffsetMs(target)};
  bool exists = false;
  int64_t best = 0;
  bool found = false;
  int64_t lo = candidates[0], hi = candidates[0];
  for (int64_t u : candidates) {
    lo = u < lo ? u : lo;
    hi = u > hi ? u : hi;
    if (WallMs(u) != target) continue;
    exists = true;
    if (u >= fromUnixMs && (!found || u < best)) {
      best = u;
      found = true;
    }
  }
  if (inGap) *inGap = !exists;
  if (WallMs(fromUnixMs) >= target) return fromUnixMs;
  if (found) return best;
  if (exists) return fromUnixMs;  // read only before fromUnixMs: the clock is past it
  // A skipped wall time: the instant of the jump over it.
  if (lo < fromUnixMs) lo = fromUnixMs;
  if (hi <= lo || WallMs(hi) < target || WallMs(lo) >= target) return hi > fromUnixMs ? hi : fromUnixMs;
  while (hi - lo > 1) {
    int64_t mid = lo + (hi - lo) / 2;
    (WallMs(mid) >= target ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace nuv2xls
