// A key pressed in the task's console: one byte read from standard input when
// it is a terminal. No terminal, end of file or nothing typed: no key. Never
// blocks.
#pragma once
#include <termios.h>

namespace nuv2xls {

class TConsoleKeySource {
 public:
  virtual ~TConsoleKeySource() = default;
  // 0 = no key; else the key's code: the byte read, NUL giving 256. Consumes at
  // most one pending byte per call.
  virtual int ReadKey() = 0;
};

// Reads fd 0. While the terminal is ours (foreground) it is switched to
// single-key input without echo, put back after a stop and continue (SIGCONT),
// and restored on destruction. One instance per process.
class TStdinConsoleKey final : public TConsoleKeySource {
 public:
  TStdinConsoleKey() = default;
  ~TStdinConsoleKey() override;
  TStdinConsoleKey(const TStdinConsoleKey&) = delete;
  TStdinConsoleKey& operator=(const TStdinConsoleKey&) = delete;

  int ReadKey() override;

 private:
  void EnterKeyMode();
  bool modeChanged_ = false;
  termios saved_{};
};

}  // namespace nuv2xls
