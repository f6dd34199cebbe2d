#include "platform/StopWait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace nuv2xls {

namespace {

// A signal handler can reach only process-wide state: the write end of the
// pipe and the handlers to restore.
int gPipe[2] = {-1, -1};
struct sigaction gOldTerm {
}, gOldInt{}, gOldHup{};

extern "C" void OnStopSignal(int) {
  int saved = errno;
  if (gPipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(gPipe[1], &byte, 1);  // a full pipe already says "stop"
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

std::unique_ptr<TSignalStopEvent> TSignalStopEvent::Install() {
  if (gPipe[0] >= 0) return nullptr;
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return nullptr;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // SIGHUP: the task's terminal was closed; it stops in order as for the
  // others, unless it was started to outlive its terminal (SIGHUP ignored, nohup).
  sigaction(SIGHUP, nullptr, &gOldHup);
  const bool hangUpStops = gOldHup.sa_handler != SIG_IGN;
  if (sigaction(SIGTERM, &action, &gOldTerm) != 0 || sigaction(SIGINT, &action, &gOldInt) != 0 ||
      (hangUpStops && sigaction(SIGHUP, &action, nullptr) != 0)) {
    sigaction(SIGTERM, &gOldTerm, nullptr);
    sigaction(SIGINT, &gOldInt, nullptr);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
    return nullptr;
  }
  // A stop signal that was blocked by the parent must still reach us.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (hangUpStops) sigaddset(&set, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::unique_ptr<TSignalStopEvent> event(new TSignalStopEvent());
  event->timer_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  return event;
}

TSignalStopEvent::~TSignalStopEvent() {
  if (timer_ >= 0) ::close(timer_);
  sigaction(SIGTERM, &gOldTerm, nullptr);
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGHUP, &gOldHup, nullptr);
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

TWaitResult TSignalStopEvent::Wait(int64_t timeoutMs) {
  if (signalled_) return TWaitResult::Signalled;
  if (timeoutMs <= 0 || timer_ < 0) return WaitOnMonotonicClock(timeoutMs);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  itimerspec at{};
  at.it_value.tv_sec = now.tv_sec + static_cast<time_t>(timeoutMs / 1000);
  at.it_value.tv_nsec = now.tv_nsec + static_cast<long>(timeoutMs % 1000) * 1000000;
  if (at.it_value.tv_nsec >= 1000000000) {
    at.it_value.tv_nsec -= 1000000000;
    ++at.it_value.tv_sec;
  }
  if (::timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) != 0)
    return WaitOnMonotonicClock(timeoutMs);
  for (;;) {
    pollfd fds[2] = {{gPipe[0], POLLIN, 0}, {timer_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return TWaitResult::Failed;
    }
    if (fds[0].revents != 0) {
      signalled_ = true;  // the byte stays in the pipe; the event stays set
      return TWaitResult::Signalled;
    }
    if (fds[1].revents == 0) continue;
    // The instant reached, or (ECANCELED) the wall clock set or resumed:
    // either way the caller reads the clock again.
    uint64_t expirations = 0;
    if (::read(timer_, &expirations, sizeof expirations) < 0 && errno == EAGAIN) continue;
    return TWaitResult::TimedOut;
  }
}

TWaitResult TSignalStopEvent::WaitOnMonotonicClock(int64_t timeoutMs) {
  using namespace std::chrono;
  if (timeoutMs < 0) timeoutMs = 0;
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  for (;;) {
    // Rounded up, so that the wait never ends before its deadline.
    int64_t left = duration_cast<milliseconds>(deadline - steady_clock::now() + microseconds(999)).count();
    if (left < 0) left = 0;
    pollfd fd{gPipe[0], POLLIN, 0};
    int n = ::poll(&fd, 1, static_cast<int>(left > 3600000 ? 3600000 : left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return TWaitResult::Failed;
    }
    if (n > 0) {
      signalled_ = true;  // the byte stays in the pipe; the event stays set
      return TWaitResult::Signalled;
    }
    if (steady_clock::now() >= deadline) return TWaitResult::TimedOut;
  }
}

}  // namespace nuv2xls
