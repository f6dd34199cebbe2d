#include "report/TemplateCheck.h"

#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

std::string Address(const TLinkText& link) {
  return link.CodeText() + " " + std::to_string(link.Channel) + ":" + std::to_string(link.Rtu) + ":" +
         std::to_string(link.Point);
}

// Reads the link's comment and parses it, noting what would go wrong.
void DescribeLink(TExcelFile& workbook, TLinkCheck& check) {
  if (check.FirstRow < 1 || check.FirstColumn < 1) {
    check.Problems.push_back("the name is not one cell or area");
    return;
  }
  workbook.SelectSheet(check.Sheet);
  check.LinkText = Utf16ToUtf8(workbook.CellCommentText(check.FirstRow, check.FirstColumn));
  check.Link = ParseLinkText(check.LinkText);
  switch (check.Link.Form) {
    case TLinkForm::CurrentValue:
      check.FormText = "current value " + Address(check.Link);
      break;
    case TLinkForm::EventTable:
      check.FormText = "event table, filter \"" + check.Link.FilterName + "\"";
      if (check.Link.FilterField.empty()) check.Problems.push_back("the event table names no filter: it stays empty");
      if (check.FirstRow == 1) check.Problems.push_back("an event table in row 1: its first event would go to row 0");
      break;
    case TLinkForm::Series: {
      const std::string range = "BTIME" + std::to_string(check.Link.StepRange);
      check.FormText = "series " + Address(check.Link) + ", step from " + range + ", parameter " +
                       std::to_string(check.Link.Parameter);
      const TRangeBounds step = FindNamedRange(workbook, Utf8ToUtf16(range));
      if (step.LeftColumn < 1 || step.TopRow < 1) {
        check.Problems.push_back("the range " + range + " of its time step is missing");
        break;
      }
      int32_t seconds = 0;
      if (ParseTimeStep(Utf16ToUtf8(workbook.CellCommentText(step.TopRow, step.LeftColumn)), seconds))
        check.StepSeconds = seconds;
      else
        check.Problems.push_back("the comment of " + range + " gives no step: every value is read at the report time");
      break;
    }
    case TLinkForm::None:
      check.FormText = "no link form";
      check.Problems.push_back("the link text matches no form");
      break;
  }
}

} // namespace

bool TTemplateCheck::HasProblems() const {
  if (!ReportTimeProblem.empty()) return true;
  for (const auto& link : Links)
    if (!link.Problems.empty()) return true;
  return false;
}

TTemplateCheck CheckTemplate(TExcelFile& workbook) {
  TTemplateCheck result;
  const TRangeBounds reportTime = FindNamedRange(workbook, u"BTIME1");
  result.HasReportTimeCell = reportTime.LeftColumn > 0;
  if (reportTime.LeftColumn == 0 || reportTime.TopRow == 0)
    result.ReportTimeProblem = "BTIME1 is not one cell or area: writing the report time would fail";
  const int names = workbook.DefinedNameCount();
  for (int i = 1; i <= names; ++i) {
    TLinkCheck check;
    check.Name = Utf16ToUtf8(workbook.DefinedNameText(i));
    if (check.Name.find("LINK") == std::string::npos) continue;
    check.NameIndex = i;
    check.Sheet = workbook.DefinedNameSheet(i);
    check.FirstRow = workbook.DefinedNameFirstRow(i);
    check.FirstColumn = workbook.DefinedNameFirstColumn(i);
    check.LastRow = workbook.DefinedNameLastRow(i);
    check.LastColumn = workbook.DefinedNameLastColumn(i);
    try {
      DescribeLink(workbook, check);
    } catch (const std::exception& e) {
      check.Problems.push_back(std::string("the builder would fail: ") + e.what());
    }
    result.Links.push_back(std::move(check));
  }
  return result;
}

} // namespace nuv2xls
