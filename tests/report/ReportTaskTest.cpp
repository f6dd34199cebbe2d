// The task end to end over a simulated clock: the schedule with the real
// report builder, workbook facade and store builds every report of a
// 15-minute and an hourly template once, named and timed as the schedule
// says; each is read back by xlrd and by LibreOffice with the store's values.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "RealBuilderTask.h"
#include "ReportOracle.h"
#include "ReportStore.h"
#include "platform/FormatSettings.h"
#include "support/StoreSupport.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

struct TExpectedFile {
  std::string Template;  // path of the template
  TDateTime ReportTime;
};

// One CSV line split into fields (LibreOffice quotes fields with commas or quotes).
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
        fields.back() += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The first sheet of every report as LibreOffice shows it, converted in one call.
std::map<std::string, std::vector<std::vector<std::string>>> ConvertedByLibreOffice(
    const std::vector<std::string>& files, const std::string& work) {
  const std::string out = work + "/csv", profile = work + "/profile";
  fs::create_directories(out);
  std::string command = "soffice -env:UserInstallation=file://" + ShellQuoted(profile) +
                        " --headless --norestore --convert-to " +
                        ShellQuoted("csv:Text - txt - csv (StarCalc):44,34,76,1") + " --outdir " + ShellQuoted(out);
  AppendShellWords(command, files);
  int status = 0;
  RunCommand(command + " >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0) << command;
  std::map<std::string, std::vector<std::vector<std::string>>> sheets;
  for (const std::string& f : files) {
    std::ifstream in(out + "/" + fs::path(f).stem().string() + ".csv");
    std::string line;
    auto& rows = sheets[f];
    while (std::getline(in, line)) rows.push_back(CsvFields(line));
  }
  return sheets;
}

struct TQuarter {
  int Index;  // the quarter of the day, from 0
};
void PrintTo(const TQuarter& q, std::ostream* out) { *out << "quarter " << q.Index; }

class TaskReportsBase : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<TReportStore>(home / "store.db", false);
    fs::create_directories(home / "Reports/Templates");
    fs::copy_file(ExampleTemplates() + "/Опер_m15.xls", home / "Reports/Templates/Опер_m15.xls");
    fs::copy_file(FixtureTemplates() + "/Час_h1.xls", home / "Reports/Templates/Час_h1.xls");
    task = std::make_unique<TRealBuilderTask>(store->Link(), store->Handle(), home.Path().string());
  }

  TReportHome home;
  std::unique_ptr<TReportStore> store;
  std::unique_ptr<TRealBuilderTask> task;
};

class TaskReports : public TaskReportsBase, public ::testing::WithParamInterface<TQuarter> {};

}  // namespace

// One event log view for the whole run: the second and third event tables of
// a run find their point descriptions in its caches; the next run starts a
// new view.
TEST(TaskEventTables, OneViewPerRunKeptAcrossReports) {
  TReportHome home;
  TReportStore store(home / "store.db", true);
  TCountingLink link(store.Link());
  fs::create_directories(home / "Reports/Templates");
  fs::copy_file(ExampleTemplates() + "/Смена_h12_s8.xls", home / "Reports/Templates/Смена_h12_s8.xls");
  TRealBuilderTask task(link, store.Handle(), home.Path().string());
  TRecordingHost& host = task.host;

  auto run = [&](TDateTime from, TDateTime to) {
    task.context.Templates.clear();
    task.Run(from, to);
    return link.NameCalls + link.PropertyCalls;
  };
  // A first run whose first pass at 08:00 builds the shift 20:00-08:00 that
  // has just ended; then a run whose first pass at 07:00 builds the day
  // shift before (no events), 08:00 the night shift again and 20:00 the day
  // shift 08:00-20:00 (the same points).
  const int firstRun = run(StoreDay() + 8 / 24.0 - 10 / kSecondsPerDay, StoreDay() + 8 / 24.0 + 1 / kSecondsPerDay);
  EXPECT_GT(firstRun, 0);
  const int sameRun = run(StoreDay() + 7 / 24.0 - 10 / kSecondsPerDay, StoreDay() + 20.5 / 24.0) - firstRun;
  int tables = 0;
  for (const std::string& line : host.Lines()) tables += line.rfind("Кол-во = ", 0) == 0;
  EXPECT_EQ(tables, 4);  // one report in the first run, three in the second
  // Each run reads the description of each of the five status points once:
  // the second and third tables of a run use the view's caches, a new run
  // starts with a new view.
  EXPECT_EQ(firstRun, static_cast<int>(StoreStatuses().size()));
  EXPECT_EQ(sameRun, firstRun);
  for (const std::string& line : host.Lines()) EXPECT_EQ(line.find("[ERR]"), std::string::npos) << line;
}

// Templates that are not workbooks, truncated, a FIFO, or with a name that is
// not a cell: each report's error line, and the task goes on.
TEST_F(TaskReportsBase, BadTemplatesGiveErrorLinesAndTheTaskGoesOn) {
  const std::string templates = home / "Reports/Templates/";
  std::ofstream(templates + "Текст_h1.xls") << "Дата;Значение\n";
  std::ifstream hourly(FixtureTemplates() + "/Час_h1.xls", std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(hourly), {});
  std::ofstream(templates + "Обрез_h1.xls", std::ios::binary) << bytes.substr(0, 3000);
  ::mkfifo((templates + "Канал_h1.xls").c_str(), 0600);
  fs::copy_file(TemplatesOfTests() + "/Константа_h1.xls", templates + "Константа_h1.xls");
  const TDateTime start = StoreDay() + 0.5;
  task->Run(start - 10 / kSecondsPerDay, start + 5 / kSecondsPerDay);

  const std::map<std::string, std::string> errors = {
      {"Текст_h1.xls", " [ERR] EOle2Error: The file \"" + templates +
                           "Текст_h1.xls\" is invalid: not a compound file (no compound file signature) ()"},
      {"Обрез_h1.xls", " [ERR] EOle2Error: The file \"" + templates +
                           "Обрез_h1.xls\" is invalid: the stream \"Workbook\" needs sector 4 (bytes 2560-3071), past "
                           "the end of the file at 3000 bytes: the file is cut short or damaged ()"},
      {"Канал_h1.xls",
       " [ERR] EReportTemplateError: Cannot open file \"" + templates + "Канал_h1.xls\". Not a regular file ()"},
      {"Константа_h1.xls", " [ERR] EXlsFileError: List index out of bounds (-1) (LINK2)"},
      {"Опер_m15.xls", "Сформирован файл: " + home / "Reports/Опер_m15/20240305-11-45.xls"},
      {"Час_h1.xls", "Сформирован файл: " + home / "Reports/Час_h1/20240305-11.xls"},
  };
  // Each template's loading line is followed by its outcome before the next one starts.
  const std::vector<std::string> lines = task->host.Lines();
  size_t seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string prefix = "Загрузка данных для отчета \"";
    if (lines[i].rfind(prefix, 0) != 0) continue;
    const std::string name = lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 1);
    ASSERT_TRUE(errors.count(name)) << name;
    size_t j = i + 1;
    while (j < lines.size() && lines[j].rfind(prefix, 0) != 0 && lines[j] != errors.at(name)) ++j;
    EXPECT_TRUE(j < lines.size() && lines[j] == errors.at(name)) << name << ": " << task->host.Text();
    ++seen;
  }
  EXPECT_EQ(seen, errors.size()) << task->host.Text();
}

TEST_P(TaskReports, EveryReportOnceNamedTimedAndFilledFromTheStore) {
  const TDateTime start = StoreDay() + GetParam().Index * 0.25;
  const TDateTime end = start + 0.25;
  // The task starts 10 s before the quarter: its first pass falls on the quarter's start.
  task->Run(start - 10 / kSecondsPerDay, end + 30 / kSecondsPerDay);

  const std::string reports = home / "Reports";
  std::map<std::string, TExpectedFile> expected;
  const std::string operative = reports + "/Templates/Опер_m15.xls", hourly = reports + "/Templates/Час_h1.xls";
  auto expect = [&](const std::string& templ, const char* folder, const char* stamp, TDateTime time) {
    expected[reports + "/" + folder + "/" + FormatDateTime(stamp, time) + ".xls"] = {templ, time};
  };
  // The first pass: the last complete period of each; then every boundary.
  expect(operative, "Опер_m15", "yyyymmdd-hh-nn", start - 15 / kMinutesPerDay);
  expect(hourly, "Час_h1", "yyyymmdd-hh", start - 60 / kMinutesPerDay);
  for (int k = 0; k < 24; ++k) expect(operative, "Опер_m15", "yyyymmdd-hh-nn", start + k * 15 / kMinutesPerDay);
  for (int k = 0; k < 6; ++k) expect(hourly, "Час_h1", "yyyymmdd-hh", start + k / 24.0);

  std::set<std::string> built;
  for (const std::string& line : task->host.Lines()) {
    EXPECT_EQ(line.find("[ERR]"), std::string::npos) << line;
    const std::string prefix = "Сформирован файл: ";
    if (line.rfind(prefix, 0) == 0) {
      EXPECT_TRUE(built.insert(line.substr(prefix.size())).second) << "twice: " << line;
    }
  }
  std::set<std::string> onDisk;
  for (const char* folder : {"Опер_m15", "Час_h1"})
    for (const auto& e : fs::directory_iterator(reports + "/" + folder)) onDisk.insert(e.path().string());
  std::set<std::string> names;
  for (const auto& [name, file] : expected) names.insert(name);
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(built, names);
  EXPECT_EQ(onDisk, names);

  std::vector<std::string> files(names.begin(), names.end());
  std::vector<std::string> readFiles = files;
  readFiles.push_back(operative);
  readFiles.push_back(hourly);
  const TReadBack read(readFiles);
  const auto shown = ConvertedByLibreOffice(files, home.Path().string());
  for (const auto& [file, what] : expected) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(read.Readable(file)) << read.Error(file);
    const TExpectedReport cells = ExpectedReport(what.Template, what.ReportTime);
    const auto& csv = shown.at(file);
    ASSERT_FALSE(csv.empty()) << "LibreOffice did not read it";
    int checked = 0;
    for (const auto& [key, value] : cells.Cells) {
      const auto [sheet, row, column] = key;
      const std::string where = std::to_string(row) + ":" + std::to_string(column) + " " + Shown(value);
      const auto cell = read.Cell(file, sheet, row, column);
      ASSERT_TRUE(cell) << where;
      const std::string seen =
          sheet == 1 && row <= static_cast<int>(csv.size()) && column <= static_cast<int>(csv[row - 1].size())
              ? csv[row - 1][column - 1]
              : "(none)";
      if (const double* number = std::get_if<double>(&value)) {
        EXPECT_EQ(cell->Number, *number) << where;
        if (sheet == 1) {
          EXPECT_NEAR(std::strtod(seen.c_str(), nullptr), *number, 1e-6 * (1 + std::fabs(*number)))
              << where << " LibreOffice: " << seen;
        }
      } else {
        EXPECT_EQ(cell->Text, std::get<std::string>(value)) << where;
        if (sheet == 1) {
          EXPECT_EQ(seen, std::get<std::string>(value)) << where;
        }
      }
      ++checked;
    }
    EXPECT_GE(checked, 12);
  }
}

INSTANTIATE_TEST_SUITE_P(Day, TaskReports, ::testing::Values(TQuarter{0}, TQuarter{1}, TQuarter{2}, TQuarter{3}),
                         [](const auto& info) { return "quarter" + std::to_string(info.param.Index); });
