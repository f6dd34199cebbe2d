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

} // namespace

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
  if (WallMs(fromUnixMs) >= target) return fromUnixMs;
  // The two offsets around the target give the candidate instants; a valid
  // one reads exactly the target.
  const int64_t u1 = target - OffsetMs(fromUnixMs);
  const int64_t u2 = target - OffsetMs(u1);
  int64_t best = -1;
  bool found = false;
  for (int64_t u : {u1, u2}) {
    if (u >= fromUnixMs && WallMs(u) == target && (!found || u < best)) {
      best = u;
      found = true;
    }
  }
  if (found) return best;
  // No instant reads the target: it lies in a skipped hour. Find the jump.
  int64_t lo = u1 < u2 ? u1 : u2, hi = u1 < u2 ? u2 : u1;
  if (lo < fromUnixMs) lo = fromUnixMs;
  if (hi <= lo || WallMs(hi) < target) return hi > fromUnixMs ? hi : fromUnixMs;
  if (inGap) *inGap = true;
  while (hi - lo > 1) {
    int64_t mid = lo + (hi - lo) / 2;
    (WallMs(mid) >= target ? hi : lo) = mid;
  }
  return WallMs(lo) >= target ? lo : hi;
}

} // namespace nuv2xls
