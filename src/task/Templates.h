// The template catalogue: one entry per template file, in folder order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

struct TTemplate {
  int32_t Period = 0;    // minutes
  int32_t Shift = 0;     // minutes
  std::string FileName;  // with extension, no folder
};

using TTemplates = std::vector<TTemplate>;

// The period in minutes that a template file name carries, or -1 when the
// name is not a template's; shift receives the shift in minutes (0 when none).
// The period may be 0 or beyond 32 bits (count × unit); callers check.
int64_t ParseTemplateName(std::string_view fileName, int64_t& shift);

// Why the schedule takes no template from a file name, in words for the log
// and for the template check; empty when it takes one.
std::string TemplateNameFault(std::string_view fileName);

// The extension of a template or report file of either workbook format
// (".xls", ".xlsx", ".xlsm", in any letter case), as written; empty for any
// other name. A report keeps its template's extension.
std::string_view WorkbookExtension(std::string_view fileName);
// The extension of a template's reports: its own, in small letters (".xls"
// for a name without one of the three).
std::string ReportExtension(std::string_view templateFileName);

// A UTF-8 name with Latin and Cyrillic capitals made small, for comparing
// names as a case-blind file system does.
std::string FoldLetterCase(std::string_view name);

}  // namespace nuv2xls
