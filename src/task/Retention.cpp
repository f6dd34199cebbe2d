#include "task/Retention.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

#include "platform/Encoding.h"
#include "platform/FileEnum.h"
#include "platform/Paths.h"
#include "report/TemporaryReportFile.h"

namespace nuv2xls {

TDateTime FileTimeToLocalDateTime(int64_t seconds, int32_t nanoseconds, TClock& clock) {
  // Date 0 lies before any present-day threshold, so a file without a time counts as outdated.
  if (seconds == 0 && nanoseconds == 0) return 0.0;
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  // The comparison catches a value that a narrower time_t would cut. Falling back to the current
  // time makes such a file look new, so it is kept.
  if (static_cast<int64_t>(t) != seconds || !localtime_r(&t, &local) || local.tm_year + 1900 > 9999 ||
      local.tm_year + 1900 < 1)
    return clock.NowLocal();
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, nanoseconds / 1000000);
}

std::string ReportFolderOf(const std::string& reportsFolder, const TTemplate& t) {
  const std::string& name = t.FileName;
  const size_t extension = WorkbookExtension(name).size();
  return JoinPath(reportsFolder,
                  name.substr(0, name.size() - (extension > 0 ? extension : std::min<size_t>(name.size(), 4))));
}

namespace {

// Control characters would split a log line or forge one: shown as escapes.
std::string EscapeControls(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\t')
      shown += "\\t";
    else if (c < 0x20 || c == 0x7f)
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // C1 controls (NEL among them)
      shown += std::string("\\u00") + kHex[next >> 4] + kHex[next & 15];
      ++i;
    } else
      shown += static_cast<char>(c);
  }
  return shown;
}

}  // namespace

std::string DisplayText(const std::string& text) {
  // Decoding comes first, because the escaping recognises C1 controls by their UTF-8 bytes.
  return EscapeControls(IsValidUtf8(text) ? text : DecodeWindowsText(text));
}

int DeleteOutdatedReports(const TTemplates& templates, const std::string& reportsFolder, TDateTime threshold,
                          TPrinter& printer, TClock& clock) {
  int count = 0;
  std::vector<TFileEntry> entries;
  for (const TTemplate& t : templates) {
    const std::string folder = ReportFolderOf(reportsFolder, t);
    // The reports of the template's own format: its folder holds no other.
    if (EnumerateFiles(folder, std::string("*").append(ReportExtension(t.FileName)), entries) != TEnumStatus::Ok)
      continue;
    for (const TFileEntry& entry : entries) {
      if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
      const std::string path = JoinPath(folder, entry.Name);
      if (threshold > FileTimeToLocalDateTime(entry.CreationSec, entry.CreationNsec, clock)) {
        ::unlink(path.c_str());  // a failure counts as an attempt
        ++count;
        printer.d_printf("       Удаляем \"" + DisplayText(path) + "\"");
      }
    }
  }
  return count;
}

namespace {

// Signal 0 tests for the process without disturbing it. A refusal for lack of rights means it
// exists, so only ESRCH counts.
bool ProcessIsGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

int DeleteLeftoverSaves(const TTemplates& templates, const std::string& reportsFolder) {
  int count = 0;
  std::vector<TFileEntry> entries;
  for (const TTemplate& t : templates) {
    const std::string folder = ReportFolderOf(reportsFolder, t);
    if (EnumerateFiles(folder, std::string("*").append(ReportExtension(t.FileName)).append(".tmp*"), entries) !=
        TEnumStatus::Ok)
      continue;
    for (const TFileEntry& entry : entries) {
      const long pid = TemporaryReportOwner(entry.Name);
      if (entry.IsFolder || pid <= 0 || pid == static_cast<long>(::getpid()) || !ProcessIsGone(pid)) continue;
      if (::unlink(JoinPath(folder, entry.Name).c_str()) == 0) ++count;
    }
  }
  return count;
}

}  // namespace nuv2xls
