/*
 * Writes each message as one line to a descriptor, in one of two forms chosen at construction:
 * with a "<n>" priority prefix when the descriptor is the systemd journal's stream, else with a
 * local time stamp. The printf methods differ only in the priority they hand to Write, so outside
 * the journal their lines look alike.
 */
#include "platform/Printer.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/FileIdentity.h"

namespace nuv2xls {

namespace {

// The service manager names the journal's stream as "device:inode"; the
// variable is inherited by everything started from the service, so only a
// descriptor that is that very stream writes to the journal.
bool WritesToJournal(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  // The extra %c catches trailing characters: "8:123x" converts three items and is refused.
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  const std::optional<TFileIdentity> identity = FileIdentityOfDescriptor(fd);
  return identity && identity->Device == device && identity->Inode == inode;
}

}  // namespace

TStreamPrinter::TStreamPrinter(int fd) : fd_(fd), journal_(WritesToJournal(fd)) {}

bool IsErrorLine(std::string_view message) { return message.substr(0, 7) == " [ERR] "; }

// Error lines arriving on this channel are raised from 7 (debug) to 3 (error), by their prefix
// alone.
void TStreamPrinter::d_printf(std::string_view message) { Write(IsErrorLine(message) ? 3 : 7, message); }
void TStreamPrinter::m_printf(std::string_view message) { Write(5, message); }
void TStreamPrinter::e_printf(std::string_view message) { Write(3, message); }
void TStreamPrinter::w_printf(std::string_view message) { Write(4, message); }
void TStreamPrinter::f_printf(std::string_view message) { Write(3, message); }

void TStreamPrinter::Write(int priority, std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  // The line is built whole so that it normally goes out in a single write.
  std::string line;
  line.reserve(message.size() + 32);
  if (journal_) {
    line += '<';
    line += static_cast<char>('0' + priority);
    line += '>';
  } else {
    using namespace std::chrono;
    auto now = system_clock::now();
    time_t t = system_clock::to_time_t(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    tm local{};
    localtime_r(&t, &local);
    char stamp[40];
    size_t n = strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
    line.append(stamp, n);
    char msText[8];
    msText[0] = '.';
    // For 47 ms the digits are 0, 4 and 7, giving ".047".
    msText[1] = static_cast<char>('0' + ms / 100);
    msText[2] = static_cast<char>('0' + ms / 10 % 10);
    msText[3] = static_cast<char>('0' + ms % 10);
    line.append(msText, 4);
    line += ' ';
  }
  line.append(message);
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(fd_, p, left);
    if (written < 0) {
      // An interrupted write is repeated; on another error the rest of the line is dropped and the
      // caller is not told.
      if (errno == EINTR) continue;
      return;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace nuv2xls
