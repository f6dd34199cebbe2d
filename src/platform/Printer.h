// The three message channels of the task host: running log, task state and
// start-up errors. A message is one whole text, printed as data.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace nuv2xls {

class TPrinter {
 public:
  virtual ~TPrinter() = default;
  virtual void d_printf(std::string_view message) = 0;  // running log
  virtual void m_printf(std::string_view message) = 0;  // "started" / "stopped"
  virtual void e_printf(std::string_view message) = 0;  // start-up errors
  // A line of the running log that the administrator should see (a stall, a
  // retry, a clock step); a printer without a rank of its own logs it as any.
  virtual void w_printf(std::string_view message) { d_printf(message); }
  // A failure of the running log whose text carries no " [ERR] " mark (a
  // mail result line); a printer without a rank of its own logs it as any.
  virtual void f_printf(std::string_view message) { d_printf(message); }
};

// Whether a running-log line reports a failure: it starts with " [ERR] ".
bool IsErrorLine(std::string_view message);

// Writes whole UTF-8 lines to a file descriptor: with journal priority
// prefixes when the descriptor is the journal stream that JOURNAL_STREAM
// names (same device and inode), else with a local time stamp. Priorities:
// e_printf, f_printf and error lines of the running log 3, w_printf 4, m_printf 5,
// the rest of the running log 7. A trailing line feed of a message is dropped;
// line feeds inside it are kept within the one write.
class TStreamPrinter final : public TPrinter {
 public:
  explicit TStreamPrinter(int fd = 1);
  void d_printf(std::string_view message) override;
  void m_printf(std::string_view message) override;
  void e_printf(std::string_view message) override;
  void w_printf(std::string_view message) override;
  void f_printf(std::string_view message) override;

 private:
  void Write(int priority, std::string_view message);
  int fd_;
  bool journal_;
};

}  // namespace nuv2xls
