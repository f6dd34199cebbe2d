/*
 * Turns the defined names of a loaded workbook into a list of links and the problems found in
 * them, worded for a person. CheckTemplate takes the names in index order, keeps those holding
 * "link" in some letter case, copies their sheet and bounds, and gives the ones with "LINK" in
 * capitals to a TChecker. The checker parses the comment of the top-left cell and branches on its
 * form. One checker serves the whole walk, because a series without its own step takes over that
 * of an earlier series; another order of names could change the result.
 */
#include "report/TemplateCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

#include "eventlog/EventFilterFile.h"
#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

constexpr size_t kMaxListedComments = 5;
constexpr size_t kMaxListedCells = 5;
// The columns an event table fills: date, name, state, type, operator.
constexpr int kEventTableColumns = 5;

std::string Triple(int32_t a, int32_t b, int32_t c) {
  return std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c);
}

// The address as written and as the builder passes it (16 bits each); a
// problem when they differ.
void DescribeAddress(TLinkCheck& check) {
  const TLinkText& l = check.Link;
  const std::string written = Triple(l.Channel, l.Rtu, l.Point);
  // The casts keep the low 16 bits: 70000 becomes 70000 - 65536 = 4464, so "5:70000:3" is read as
  // "5:4464:3".
  check.Address =
      Triple(static_cast<uint16_t>(l.Channel), static_cast<uint16_t>(l.Rtu), static_cast<uint16_t>(l.Point));
  if (written != check.Address)
    check.Problems.push_back("the address " + written + " is read as " + check.Address +
                             " (each number is passed as 16 bits)");
}

std::string CodeProblem(const TLinkText& link, const char* cells) {
  return "the code " + link.CodeText() + " is none of " + ValueCodeList() + ": " + cells + " \"н/д\"";
}

// "+1:05:00" for a span in seconds.
std::string SpanText(long long seconds) {
  // Hours are not folded into days: 90000 s gives "+25:00:00".
  char text[48];
  std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// "#" followed, within its two code letters, by a Cyrillic letter (UTF-8
// U+0400 to U+04FF): a look-alike of a Latin code such as "ТТ".
bool HasCyrillicCode(const std::string& text, std::string& shown) {
  // Each "#" is tried, since an earlier one may stand in plain text. shown is set only when the
  // result is true.
  for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
    size_t i = at + 1;
    bool cyrillic = false;
    std::string letters;
    for (int letter = 0; letter < 2 && i < text.size(); ++letter) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length of the UTF-8 character, so that two letters are taken and
      // not two bytes. A character cut off at the end may push i past the text; substr stops at
      // the end and the loop condition then fails.
      const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // U+0400 is encoded D0 80 and U+04FF is D3 BF, so the lead byte alone decides. One Cyrillic
      // letter of the two is enough.
      if (lead >= 0xD0 && lead <= 0xD3) cyrillic = true;
      letters += text.substr(i, length);
      i += length;
    }
    if (cyrillic) {
      shown = letters;
      return true;
    }
  }
  return false;
}

// Comments on cells of the range other than its top-left one: the builder
// reads only that one.
void CheckStrayComments(TExcelFile& workbook, TLinkCheck& check) {
  // CellCommentText takes no sheet, so this relies on Describe having selected the link's sheet.
  // The count runs on past the limit: with 8 stray comments five are listed and the last line says
  // 3 more.
  size_t found = 0;
  for (int c = check.FirstColumn; c <= check.LastColumn; ++c) {
    for (int r = check.FirstRow; r <= check.LastRow; ++r) {
      if ((r == check.FirstRow && c == check.FirstColumn) || workbook.CellCommentText(r, c).empty()) continue;
      if (++found > kMaxListedComments) continue;
      check.Problems.push_back("the comment at " + SheetCellText(check.SheetName, r, c) +
                               " is inside the range and is not read: only the top-left cell's comment is the link");
    }
  }
  if (found > kMaxListedComments)
    check.Problems.push_back(std::to_string(found - kMaxListedComments) + " more comments inside the range");
}

// Holds the step carried between series links, so a template needs one instance, with Describe
// called once per link in name order.
class TChecker {
 public:
  TChecker(TExcelFile& workbook, const TCheckOptions& options) : workbook_(workbook), options_(options) {}

  // Expects the name, sheet and bounds of check to be filled in; adds the rest. Problems are
  // appended, so one link can collect several.
  void Describe(TLinkCheck& check) {
    // Row and column are 1-based, so a lower value means there is no cell to read; leaving here
    // also keeps the carried step as it was.
    if (check.FirstRow < 1 || check.FirstColumn < 1) {
      check.Problems.push_back("the name is not one cell or area");
      return;
    }
    workbook_.SelectSheet(check.Sheet);
    check.SheetName = Utf16ToUtf8(workbook_.SheetName(check.Sheet));
    check.LinkText = Utf16ToUtf8(workbook_.CellCommentText(check.FirstRow, check.FirstColumn));
    check.Link = ParseLinkText(check.LinkText);
    // Widened before multiplying: a full sheet of 1048576 rows by 16384 columns has 17179869184
    // cells, too many for 32 bits.
    const long long cells = static_cast<long long>(check.LastRow - check.FirstRow + 1) *
                            static_cast<long long>(check.LastColumn - check.FirstColumn + 1);
    switch (check.Link.Form) {
      case TLinkForm::CurrentValue: DescribeCurrent(check); break;
      case TLinkForm::EventTable: DescribeEventTable(check); break;
      case TLinkForm::Series: DescribeSeries(check, cells); break;
      case TLinkForm::None: {
        check.FormText = "no link form";
        std::string letters;
        if (HasCyrillicCode(check.LinkText, letters))
          check.Problems.push_back("Cyrillic letters in the code (\"" + letters +
                                   "\"): type the code in Latin letters, else the link writes nothing");
        else
          check.Problems.push_back("the link text matches no form");
        break;
      }
    }
    // The comment scan asks for the comment of nearly every cell in the range, so it is left out
    // above the limit. A range of exactly 100000 cells is still scanned.
    if (cells > kLargeLinkCells)
      check.Problems.push_back(std::to_string(cells) +
                               " cells: a range this large is surely a mistake (the builder reads every cell)");
    else
      CheckStrayComments(workbook_, check);
  }

 private:
  void DescribeCurrent(TLinkCheck& check) {
    // Must come first: the text below uses the Address it fills in.
    DescribeAddress(check);
    const TLinkCode* code = check.Link.ValueCode();
    check.FormText = "current value " + check.Link.CodeText() + " " + check.Address;
    if (code)
      check.FormText += std::string(" (") + code->Meaning + ")";
    else
      check.Problems.push_back(CodeProblem(check.Link, "the cell gets"));
  }

  void DescribeEventTable(TLinkCheck& check) {
    check.FormText = "event table, filter \"" + check.Link.FilterName +
                     "\", five columns, one row per event from the row above " +
                     SheetCellText(check.SheetName, check.FirstRow, check.FirstColumn);
    // Without a filter the table writes nothing, so neither the filter file nor the cells below
    // are looked at.
    if (check.Link.FilterField.empty()) {
      check.Problems.push_back("the event table names no filter: it stays empty");
    } else if (!options_.ProgramFolder.empty()) {
      // A bad filter name is caught here and not in CheckTemplate, so that the row and room checks
      // below still run.
      try {
        const std::string file = FilterFilePath(options_.ProgramFolder, check.Link.FilterName);
        std::error_code ec;
        // With the error code given, a file system error does not throw but yields false, and is
        // reported like an absent file.
        if (!std::filesystem::is_regular_file(file, ec))
          check.Problems.push_back("the filter file " + file +
                                   " does not exist: the table is filled under the filter in force before it (for "
                                   "the first table of a run, the filter's defaults)");
      } catch (const EFilterName& e) {
        check.Problems.push_back(std::string("the filter name cannot name a file: ") + e.what());
      }
    }
    if (check.FirstRow == 1) check.Problems.push_back("an event table in row 1: its first event would go to row 0");
    if (!check.Link.FilterField.empty()) CheckEventTableRoom(check);
  }

  // The table takes every row from the one above the link cell down, as
  // many as there are events, in its five columns: whatever the template
  // holds there is written over.
  void CheckEventTableRoom(TLinkCheck& check) {
    // The first event goes to the row above the link cell; for a link in row 1 that would be row
    // 0, so the search starts at row 1.
    const int firstRow = std::max(check.FirstRow - 1, 1);
    const std::vector<TFilledCell> filled =
        workbook_.FilledCells(firstRow, check.FirstColumn, check.FirstColumn + kEventTableColumns - 1);
    for (size_t i = 0; i < filled.size() && i < kMaxListedCells; ++i) {
      const TFilledCell& cell = filled[i];
      // The number of the event that lands on this cell. With the link in row 10 the first event
      // goes to row 9, so a filled cell in row 12 is hit by event 12 - 9 + 1 = 4. The row is not
      // clamped here: for a link in row 1, a cell in row 1 is hit by event 2.
      const int event = cell.Row - (check.FirstRow - 1) + 1;
      check.Problems.push_back("the cell " + SheetCellText(check.SheetName, cell.Row, cell.Column) + " (\"" +
                               Utf16ToUtf8(cell.Text) + "\") is written over when the table holds " +
                               std::to_string(event) +
                               " or more events: leave the table's five columns empty from the row above the link "
                               "cell down");
    }
    if (filled.size() > kMaxListedCells)
      check.Problems.push_back(std::to_string(filled.size() - kMaxListedCells) +
                               " more cells the event table writes over");
  }

  // What a series of the code reads besides its address: a code of a new
  // kind of read does not compile here until the check knows it.
  void DescribeSeriesRead(TLinkCheck& check, TLinkRead read, uint16_t parameter) {
    switch (read) {
      case TLinkRead::Analog:
        // Set for this kind of read only; otherwise Archive keeps its -1.
        check.Archive = parameter;
        check.FormText += ", archive " + std::to_string(parameter);
        if (options_.ArchiveDefined && !options_.ArchiveDefined(parameter))
          check.Problems.push_back("the store defines no archive " + std::to_string(parameter) +
                                   ": every cell gets \"н/д\"");
        break;
      case TLinkRead::AccumSecond:
      case TLinkRead::AccumFirst:  // the accumulator archive, no parameter
      case TLinkRead::Status:      // nothing (said above)
      case TLinkRead::EventTable:  // not a series
        break;
    }
  }

  void DescribeSeries(TLinkCheck& check, long long cells) {
    const TLinkText& link = check.Link;
    DescribeAddress(check);
    const TLinkCode* code = link.ValueCode();
    // The link gives only the number of its step range: 2 stands for the name "BTIME2".
    const std::string range = "BTIME" + std::to_string(link.StepRange);
    const auto parameter = static_cast<uint16_t>(link.Parameter);
    check.FormText = "series " + link.CodeText() + " " + check.Address;
    if (!code)
      check.Problems.push_back(CodeProblem(link, "every cell gets"));
    else if (!code->InSeries)
      check.Problems.push_back(link.CodeText() + " (" + code->Meaning +
                               ") in a series reads nothing: every cell gets \"н/д\"");
    // The cast wraps as in the address: 65540 is passed as 4, which may be a different archive
    // that does exist.
    if (link.Parameter != parameter)
      check.Problems.push_back("the parameter " + std::to_string(link.Parameter) + " is passed as " +
                               std::to_string(parameter) + " (16 bits)");
    if (code) DescribeSeriesRead(check, code->Read, parameter);
    const TRangeBounds step = FindNamedRange(workbook_, Utf8ToUtf16(range));
    if (step.LeftColumn < 1 || step.TopRow < 1) {
      // Leaves before the step, value count and span are set, so they keep their zeros; the
      // carried step stays for the next series.
      check.Problems.push_back("the range " + range + " of its time step is missing");
      return;
    }
    // The builder reads the step comment at the range's place on the link's
    // own sheet; without one, the step of the series before stays.
    const std::string place = SheetCellText(check.SheetName, step.TopRow, step.LeftColumn);
    int32_t seconds = 0;
    // A step read here also becomes the one that later series inherit.
    if (ParseTimeStep(Utf16ToUtf8(workbook_.CellCommentText(step.TopRow, step.LeftColumn)), seconds)) {
      stepSeconds_ = seconds;
      stepFrom_ = check.Name;
      check.StepFrom = range;
      check.FormText += ", step " + std::to_string(seconds) + " s from " + range;
    } else if (!stepFrom_.empty()) {
      // stepFrom_ tells whether a step was ever read, which stepSeconds_ cannot, as a comment may
      // give 0. It is not changed here: if A reads 60 s and B and C have no step, both name A as
      // the source.
      check.StepFrom = stepFrom_;
      check.FormText += ", step " + std::to_string(stepSeconds_) + " s carried from " + stepFrom_ +
                        " (no step comment at " + place + ", " + range + "'s place on this sheet)";
    } else {
      check.StepFrom = "";
    }
    // The builder refuses to read many cells at one time.
    if (stepSeconds_ == 0 && cells > 1)
      check.Problems.push_back(check.StepFrom.empty() ? "no step comment at " + place + " (" + range +
                                                            "'s place on the link's sheet) and no series before it: "
                                                            "the report fails"
                                                      : "a time step of 0 s: the report fails");
    check.StepSeconds = stepSeconds_;
    check.Values = cells;
    // The first value lies at the report time, so n values span n - 1 steps: 24 cells at 3600 s
    // give 82800 s, shown as "+23:00:00".
    check.SpanSeconds = cells > 0 ? (cells - 1) * static_cast<long long>(stepSeconds_) : 0;
    check.FormText += ", " + std::to_string(cells) + (cells == 1 ? " value" : " values");
    if (cells > 1) {
      check.FormText += check.SpanSeconds == 0 ? ", all at the report time"
                                               : " from the report time to " + SpanText(check.SpanSeconds);
    }
  }

  TExcelFile& workbook_;
  const TCheckOptions options_;
  int32_t stepSeconds_ = 0;  // carried from one series link to the next, as the builder does
  std::string stepFrom_;
};

// "link" in any letter case but the builder's "LINK".
bool HasOtherCaseLink(const std::string& name) {
  // Also true for "LINK" itself, so the caller tests for capitals first. The cast to unsigned char
  // is needed because tolower is undefined for negative values, which UTF-8 bytes above 0x7F can
  // be.
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("link") != std::string::npos;
}

}  // namespace

bool TTemplateCheck::HasProblems() const {
  if (!ReportTimeProblem.empty()) return true;
  for (const auto& link : Links)
    if (!link.Problems.empty()) return true;
  return false;
}

TTemplateCheck CheckTemplate(TExcelFile& workbook, const TCheckOptions& options) {
  TTemplateCheck result;
  const TRangeBounds reportTime = FindNamedRange(workbook, u"BTIME1");
  result.HasReportTimeCell = reportTime.LeftColumn > 0;
  // 0 means the name exists without being an area, while -1 means it was not found. A missing
  // BTIME1 therefore only leaves HasReportTimeCell false and is no problem.
  if (reportTime.LeftColumn == 0 || reportTime.TopRow == 0)
    result.ReportTimeProblem = "BTIME1 is not one cell or area: writing the report time would fail";
  TChecker checker(workbook, options);
  const int names = workbook.DefinedNameCount();
  for (int i = 1; i <= names; ++i) {
    TLinkCheck check;
    check.Name = Utf16ToUtf8(workbook.DefinedNameText(i));
    const bool isLink = check.Name.find("LINK") != std::string::npos;
    if (!isLink && !HasOtherCaseLink(check.Name)) continue;
    check.NameIndex = i;
    check.Sheet = workbook.DefinedNameSheet(i);
    check.FirstRow = workbook.DefinedNameFirstRow(i);
    check.FirstColumn = workbook.DefinedNameFirstColumn(i);
    check.LastRow = workbook.DefinedNameLastRow(i);
    check.LastColumn = workbook.DefinedNameLastColumn(i);
    // Reported without going through the checker, so a name the builder skips cannot alter the
    // step carried to later links.
    if (!isLink) {
      check.SheetName = Utf16ToUtf8(workbook.SheetName(check.Sheet));
      check.FormText = "not a link";
      check.Problems.push_back(
          "the name holds \"link\" in another letter case: the builder skips it (only \"LINK\" "
          "in capitals marks a link)");
      result.Links.push_back(std::move(check));
      continue;
    }
    // A failure costs only this link: what was filled in before the exception is kept, and the
    // walk goes on.
    try {
      checker.Describe(check);
    } catch (const std::exception& e) {
      check.Problems.push_back(std::string("the builder would fail: ") + e.what());
    }
    result.Links.push_back(std::move(check));
  }
  return result;
}

}  // namespace nuv2xls
