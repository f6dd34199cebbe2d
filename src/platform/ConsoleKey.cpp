#include "platform/ConsoleKey.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace nuv2xls {

namespace {

// A process in the background of its terminal must not read it or change
// its mode (the kernel would stop it).
bool InBackground() {
  pid_t group = tcgetpgrp(0);
  return group >= 0 && group != getpgrp();
}

// tcsetattr without being stopped by SIGTTOU.
void SetTerminalMode(const termios& mode) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetattr(0, TCSANOW, &mode);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// After Ctrl+Z and fg the shell hands the terminal back in its own line
// mode: SIGCONT puts single-key input back. The handler reaches only
// process-wide state: the mode to put back and whether it applies.
termios gKeyMode{};
volatile sig_atomic_t gKeyModeActive = 0;
struct sigaction gOldContinue {};

extern "C" void OnContinue(int) {
  const int saved = errno;
  // Only in the foreground (fg, not bg); SIGTTOU is blocked while this runs.
  if (gKeyModeActive && tcgetpgrp(0) == getpgrp()) tcsetattr(0, TCSANOW, &gKeyMode);
  errno = saved;
}

}  // namespace

TStdinConsoleKey::~TStdinConsoleKey() {
  if (!modeChanged_) return;
  gKeyModeActive = 0;
  sigaction(SIGCONT, &gOldContinue, nullptr);
  if (isatty(0)) SetTerminalMode(saved_);
}

void TStdinConsoleKey::EnterKeyMode() {
  if (modeChanged_ || tcgetattr(0, &saved_) != 0) return;
  termios keys = saved_;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  SetTerminalMode(keys);
  modeChanged_ = true;
  gKeyMode = keys;
  struct sigaction action {};
  action.sa_handler = OnContinue;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &action, &gOldContinue);
  gKeyModeActive = 1;
}

int TStdinConsoleKey::ReadKey() {
  if (!isatty(0) || InBackground()) return 0;
  EnterKeyMode();
  pollfd fd{0, POLLIN, 0};
  int n;
  do n = ::poll(&fd, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0 || !(fd.revents & POLLIN)) return 0;
  unsigned char byte = 0;
  ssize_t got;
  do got = ::read(0, &byte, 1);
  while (got < 0 && errno == EINTR);
  if (got != 1) return 0;
  return byte == 0 ? 0x100 : byte;  // NUL (Ctrl+@) is still a key
}

}  // namespace nuv2xls
