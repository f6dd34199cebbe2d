/*
 * Makes the temporary name of a report and reads the process id back out of such a name.
 */
#include "report/TemporaryReportFile.h"

namespace nuv2xls {

namespace {
constexpr const char* kTemporarySuffix = ".tmp";
constexpr size_t kSuffixLength = 4;
// Nine digits give at most 999999999, which fits a 32-bit long, so the sum below cannot overflow.
constexpr size_t kMaxPidDigits = 9;
}  // namespace

std::string TemporaryReportPath(const std::string& reportFile, long pid) {
  return reportFile + kTemporarySuffix + std::to_string(pid);
}

long TemporaryReportOwner(const std::string& name) {
  const size_t tmp = name.rfind(kTemporarySuffix);
  if (tmp == std::string::npos || tmp < 4 || name.size() - tmp > kSuffixLength + kMaxPidDigits ||
      name.size() == tmp + kSuffixLength)
    return 0;
  const size_t dot = name.rfind('.', tmp - 1);
  if (dot == std::string::npos) return 0;
  // In "day.XLS.tmp42" tmp is 7 and dot 3, giving ".XLS", lowered before comparing; the result is
  // 42.
  std::string extension = name.substr(dot, tmp - dot);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  if (extension != ".xls" && extension != ".xlsx" && extension != ".xlsm") return 0;
  long pid = 0;
  for (size_t i = tmp + kSuffixLength; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace nuv2xls
