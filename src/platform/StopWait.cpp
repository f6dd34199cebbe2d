#include "platform/StopWait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>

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
  return std::unique_ptr<TSignalStopEvent>(new TSignalStopEvent());
}

TSignalStopEvent::~TSignalStopEvent() {
  sigaction(SIGTERM, &gOldTerm, nullptr);
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGHUP, &gOldHup, nullptr);
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

TWaitResult TSignalStopEvent::Wait(int64_t timeoutMs) {
  if (signalled_) return TWaitResult::Signalled;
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
