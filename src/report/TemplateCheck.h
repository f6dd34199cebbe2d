// What a template's links say and what the report builder will do with
// them, for template authors: the address each link reads, its archive and
// step, how many values over what span, and what can only fail or write "н/д".
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "report/CellAddress.h"
#include "report/LinkText.h"
#include "report/ReportBuilder.h"

namespace nuv2xls {

// A range of more cells than this as one link is taken for a mistake.
constexpr long long kLargeLinkCells = 100000;

struct TCheckOptions {
  // The program folder whose Reports/Filters holds the filter files; empty:
  // filter files are not looked for.
  std::string ProgramFolder;
  // Whether the store defines an archive; empty: archives not checked.
  std::function<bool(int)> ArchiveDefined;
};

struct TLinkCheck {
  int NameIndex = 0;
  std::string Name;
  int Sheet = 0;
  std::string SheetName;
  int FirstRow = 0, FirstColumn = 0, LastRow = 0, LastColumn = 0;
  std::string LinkText;
  TLinkText Link;
  std::string FormText;       // what the builder does with the link, in words
  std::string Address;        // series and current values: "5:4464:3" as read (16-bit)
  int Archive = -1;           // series of TT: the archive read
  int StepSeconds = 0;        // series: the step the builder uses
  std::string StepFrom;       // series: "BTIME1", or the link whose step is carried over
  long long Values = 0;       // series: cells read
  long long SpanSeconds = 0;  // series: from the first value's time to the last's
  std::vector<std::string> Problems;
};

struct TTemplateCheck {
  bool HasReportTimeCell = false;
  // BTIME1 named but not as one cell or area: the builder's write fails.
  std::string ReportTimeProblem;
  std::vector<TLinkCheck> Links;
  bool HasProblems() const;
};

// Walks the defined names of a loaded workbook the way the builder does,
// without reading telemetry or changing a cell.
TTemplateCheck CheckTemplate(TExcelFile& workbook, const TCheckOptions& options = {});

}  // namespace nuv2xls
