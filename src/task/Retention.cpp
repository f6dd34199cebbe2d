#include "task/Retention.h"

#include <ctime>
#include <unistd.h>
#include <vector>

#include "platform/Encoding.h"
#include "platform/FileEnum.h"
#include "platform/Paths.h"

namespace nuv2xls {

TDateTime FileTimeToLocalDateTime(int64_t seconds, int32_t nanoseconds, TClock& clock) {
  if (seconds == 0 && nanoseconds == 0) return 0.0;
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (static_cast<int64_t>(t) != seconds || !localtime_r(&t, &local) || local.tm_year + 1900 > 9999 ||
      local.tm_year + 1900 < 1)
    return clock.NowLocal();
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, nanoseconds / 1000000);
}

std::string ReportFolderOf(const std::string& reportsFolder, const TTemplate& t) {
  const std::string& name = t.FileName;
  return JoinPath(reportsFolder, name.size() > 4 ? name.substr(0, name.size() - 4) : name);
}

std::string DisplayText(const std::string& text) { return IsValidUtf8(text) ? text : DecodeWindowsText(text); }

int DeleteOutdatedReports(const TTemplates& templates, const std::string& reportsFolder, TDateTime threshold,
                          TPrinter& printer, TClock& clock) {
  int count = 0;
  std::vector<TFileEntry> entries;
  for (const TTemplate& t : templates) {
    const std::string folder = ReportFolderOf(reportsFolder, t);
    if (EnumerateFiles(folder, "*.xls", entries) != TEnumStatus::Ok) continue;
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

} // namespace nuv2xls
