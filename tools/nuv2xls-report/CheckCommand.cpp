// check TEMPLATE [--home DIR] [--store FILE]: every link name with its sheet,
// range, link text and what the builder will do with it, and every problem
// it would hit or that can only write "н/д"; exit code 1 when there is one.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "ReportCommands.h"
#include "platform/Paths.h"
#include "report/TemplateCheck.h"
#include "task/Templates.h"
#include "telemetry/TelemetryStore.h"
#include "xlsx/WorkbookFile.h"

namespace nuv2xls::tool {

namespace {

// The task's folder: NUV2XLS_HOME when set, else the one above the
// template's Reports/Templates when it has Reports/Filters; empty (filter
// files not looked for) for a template outside the task's folders.
std::string ProgramFolderOf(const std::string& templateFile) {
  if (const char* home = std::getenv("NUV2XLS_HOME"); home && *home) return ProgramFolder();
  const std::filesystem::path folder = std::filesystem::absolute(templateFile).parent_path();
  const std::filesystem::path home = folder.parent_path().parent_path();
  std::error_code ec;
  return std::filesystem::is_directory(home / "Reports/Filters", ec) ? home.string() : std::string();
}

}  // namespace

int RunCheck(const TReportArgs& args, TToolOutput& output) {
  std::vector<std::string> files;
  TCheckOptions options;
  std::string storeFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--home" && hasValue)
      options.ProgramFolder = args[++i];
    else if (args[i] == "--store" && hasValue)
      storeFile = args[++i];
    else
      files.push_back(args[i]);
  }
  if (files.size() != 1)
    throw std::invalid_argument("usage: nuv2xls-report check TEMPLATE [--home DIR] [--store FILE]");
  if (options.ProgramFolder.empty()) options.ProgramFolder = ProgramFolderOf(files[0]);
  auto store = std::make_unique<TTelemetryStore>();
  if (!storeFile.empty()) {
    if (!store->Open(storeFile)) throw std::runtime_error("cannot open the telemetry store \"" + storeFile + "\"");
    options.ArchiveDefined = [&store](int archive) { return store->ArchiveStep(archive).has_value(); };
  }
  TWorkbookFile workbook;
  workbook.CreateWorkbook();
  workbook.LoadFromFile(files[0]);
  const TTemplateCheck check = CheckTemplate(workbook, options);
  workbook.ReleaseWorkbook();
  // A template the task would list and never build.
  const std::string fileName = std::filesystem::path(files[0]).filename().string();
  const std::string nameFault = TemplateNameFault(fileName);
  if (!nameFault.empty())
    output.Row({{"name", fileName}, {"problems", "the task takes no template from this name: " + nameFault}},
               "file name \"" + fileName + "\"\n    problem: the task takes no template from this name: " + nameFault);
  if (!check.ReportTimeProblem.empty())
    output.Row({{"name", "BTIME1"}, {"problems", check.ReportTimeProblem}},
               "BTIME1\n    problem: " + check.ReportTimeProblem);
  else if (!check.HasReportTimeCell)
    output.Row({{"note", "no BTIME1"}}, "note: no cell is named BTIME1, so no report time is written");
  for (const TLinkCheck& link : check.Links) {
    const std::string range = CellRangeText(link.FirstRow, link.FirstColumn, link.LastRow, link.LastColumn);
    const std::string sheet = link.SheetName.empty() ? std::to_string(link.Sheet) : "\"" + link.SheetName + "\"";
    std::string text = link.Name + "  sheet " + sheet + "  " + range + "  \"" + link.LinkText + "\"  " + link.FormText;
    std::string problems;
    for (const std::string& problem : link.Problems) {
      text += "\n    problem: " + problem;
      problems += (problems.empty() ? "" : "; ") + problem;
    }
    output.Row({{"name", link.Name},
                {"sheet", static_cast<int64_t>(link.Sheet)},
                {"sheet_name", link.SheetName},
                {"range", range},
                {"link", link.LinkText},
                {"form", link.FormText},
                {"address", link.Address},
                {"archive", static_cast<int64_t>(link.Archive)},
                {"step", static_cast<int64_t>(link.StepSeconds)},
                {"step_from", link.StepFrom},
                {"values", static_cast<int64_t>(link.Values)},
                {"span_seconds", static_cast<int64_t>(link.SpanSeconds)},
                {"problems", problems}},
               text);
  }
  return check.HasProblems() || !nameFault.empty() ? 1 : 0;
}

}  // namespace nuv2xls::tool
