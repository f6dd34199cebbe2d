// What a template's links say and what the report builder would stumble on,
// for template authors.
#pragma once
#include <string>
#include <vector>

#include "report/CellAddress.h"
#include "report/LinkText.h"
#include "report/ReportBuilder.h"

namespace nuv2xls {

struct TLinkCheck {
  int NameIndex = 0;
  std::string Name;
  int Sheet = 0;
  int FirstRow = 0, FirstColumn = 0, LastRow = 0, LastColumn = 0;
  std::string LinkText;
  TLinkText Link;
  std::string FormText;  // how the link text parses, in words
  int StepSeconds = 0;   // series: the step its BTIME range gives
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
TTemplateCheck CheckTemplate(TExcelFile& workbook);

} // namespace nuv2xls
