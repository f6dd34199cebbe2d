// check TEMPLATE: every link name with its sheet, range, link text and form,
// and every problem the builder would hit; exit code 1 when there is one.
#include <stdexcept>

#include "ReportCommands.h"
#include "report/TemplateCheck.h"
#include "xls/XLSFile.h"

namespace nuv2xls::tool {

int RunCheck(const TReportArgs& args, TToolOutput& output) {
  if (args.size() != 1) throw std::invalid_argument("usage: nuv2xls-report check TEMPLATE");
  TXLSFile workbook;
  workbook.CreateWorkbook();
  workbook.LoadFromFile(args[0]);
  const TTemplateCheck check = CheckTemplate(workbook);
  workbook.ReleaseWorkbook();
  if (!check.ReportTimeProblem.empty())
    output.Row({{"name", "BTIME1"}, {"problems", check.ReportTimeProblem}}, "BTIME1\n    problem: " + check.ReportTimeProblem);
  else if (!check.HasReportTimeCell)
    output.Row({{"note", "no BTIME1"}}, "note: no cell is named BTIME1, so no report time is written");
  for (const TLinkCheck& link : check.Links) {
    const std::string range = CellRangeText(link.FirstRow, link.FirstColumn, link.LastRow, link.LastColumn);
    std::string text = link.Name + "  sheet " + std::to_string(link.Sheet) + "  " + range + "  \"" + link.LinkText +
                       "\"  " + link.FormText;
    if (link.StepSeconds) text += " (" + std::to_string(link.StepSeconds) + " s)";
    std::string problems;
    for (const std::string& problem : link.Problems) {
      text += "\n    problem: " + problem;
      problems += (problems.empty() ? "" : "; ") + problem;
    }
    output.Row({{"name", link.Name},
                {"sheet", static_cast<int64_t>(link.Sheet)},
                {"range", range},
                {"link", link.LinkText},
                {"form", link.FormText},
                {"step", static_cast<int64_t>(link.StepSeconds)},
                {"problems", problems}},
               text);
  }
  return check.HasProblems() ? 1 : 0;
}

} // namespace nuv2xls::tool
