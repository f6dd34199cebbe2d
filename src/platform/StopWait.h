// The stop event: a wait with a time-out that ends early once the process has
// been asked to stop (SIGTERM, SIGINT, or SIGHUP when its terminal closes).
// Once signalled it stays signalled.
#pragma once
#include <cstdint>
#include <memory>

namespace nuv2xls {

enum class TWaitResult { Signalled, TimedOut, Failed };

class TStopWait {
 public:
  virtual ~TStopWait() = default;
  virtual TWaitResult Wait(int64_t timeoutMs) = 0;
};

// SIGTERM, SIGINT and SIGHUP write to a self-pipe that the wait polls. One instance
// per process; the previous signal handlers come back when it is destroyed.
// The time-out runs on the wall clock (a timerfd on CLOCK_REALTIME armed at
// the absolute instant with TFD_TIMER_CANCEL_ON_SET): a wait ends at that
// instant after a suspend, and ends early, as timed out, when the wall clock
// is set or the machine resumes, so that the caller reads the clock again.
class TSignalStopEvent final : public TStopWait {
 public:
  // nullptr when the pipe or the handlers cannot be set up (or one exists).
  static std::unique_ptr<TSignalStopEvent> Install();
  ~TSignalStopEvent() override;
  TSignalStopEvent(const TSignalStopEvent&) = delete;
  TSignalStopEvent& operator=(const TSignalStopEvent&) = delete;

  TWaitResult Wait(int64_t timeoutMs) override;

 private:
  TSignalStopEvent() = default;
  TWaitResult WaitOnMonotonicClock(int64_t timeoutMs);
  bool signalled_ = false;
  int timer_ = -1;  // the wall-clock timer; -1 when it cannot be made
};

}  // namespace nuv2xls
