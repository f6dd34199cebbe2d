// nuv2xls-report on real templates: check's listing, problems and exit
// codes; build's report from the real store, read back by xlrd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ReportOracle.h"
#include "ReportStore.h"
#include "mail/MailOutbox.h"
#include "platform/Paths.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

// Quoted here because callers paste the result straight into a shell command line. It ends without
// a space, so each caller adds its own before the arguments, and appends 2>&1 so that the text it
// searches holds error output as well.
std::string Tool() { return ShellQuoted(std::string(NUV2XLS_BIN_DIR) + "/nuv2xls-report"); }

// One run of check on one template. Each entry of Lines is searched for as a plain substring, so
// entries may match in any order; an entry with a line break inside also pins that its lines
// directly follow one another, as a problem does under its link.
struct TCheckCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits only.
  const char* Name;
  std::string Template;
  // 0 when the listing has no problem line, and a note alone keeps it 0; 1 when there is a problem
  // or the file cannot be read.
  int ExitCode;
  std::vector<std::string> Lines;  // each must appear in the output
};
// googletest finds this by the type of its argument, so it must stay in the namespace of
// TCheckCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TCheckCase& c, std::ostream* out) { *out << c.Name; }

class ReportToolCheck : public ::testing::TestWithParam<TCheckCase> {};

// The expected figures follow from the ranges. B5:B16 holds 12 values at 300 s, so the last lies
// 11 * 300 = 3300 s on, +0:55:00; F5:G16 holds 2 * 12 = 24 at 1800 s, so 23 * 1800 = 41400 s,
// +11:30:00. Numbers passed as 16 bits lose multiples of 65536: 70000 becomes 4464 and 65541
// becomes 5. An event table's first row is the one above its link, row 4 for Подвал, so n events
// reach row 3 + n: E6 is hit by the third, A8 by the fifth.
const TCheckCase kCheckCases[] = {
    {"Hourly",
     FixtureTemplates() + "/Час_h1.xls",
     0,
     {"LINK1  sheet \"Час\"  B5:B16  \"LINK1:#TT5:12:3;BTIME1;0\"  series TT 5:12:3, archive 0, step 300 s from "
      "BTIME1, "
      "12 values from the report time to +0:55:00",
      "LINK2_temp  sheet \"Час\"  C5:D10  \"LINK2:#TT5:12:7;BTIME1;0\"  series TT 5:12:7, archive 0, step 300 s from "
      "BTIME1, 12 values from the report time to +0:55:00",
      "LINK3  sheet \"Час\"  F5  \"LINK3:#TC5:12:7;NOTIME\"  current value TC 5:12:7 (status)"}},
    {"ShiftWithEvents",
     ExampleTemplates() + "/Смена_h12_s8.xls",
     0,
     {"LINK9  sheet \"События\"  A5  \"LINK9:#TS:Аварии\"  event table, filter \"Аварии\", five columns, one "
      "row per event from the row above События!A5",
      "LINK4  sheet \"Смена\"  F5:G16  \"LINK4:#TT3:4:1;BTIME2;0\"  series TT 3:4:1, archive 0, step 1800 s from "
      "BTIME2, "
      "24 values from the report time to +11:30:00"}},
    {"NoNames",
     FixtureTemplates() + "/Журнал_h4.xls",
     0,
     {"note: no cell is named BTIME1, so no report time is written"}},
    {"MissingStepRange",
     TemplatesOfTests() + "/БезШага_h1.xls",
     1,
     {"    problem: the range BTIME7 of its time step is missing"}},
    {"NameThatIsAConstant",
     TemplatesOfTests() + "/Константа_h1.xls",
     1,
     {"LINK2  sheet 0  -  \"\"  ", "    problem: the name is not one cell or area"}},
    {"ReportTimeFormula",
     TemplatesOfTests() + "/Формула_h1.xls",
     1,
     {"    problem: BTIME1 is not one cell or area: writing the report time would fail"}},
    {"SeriesWithoutAStep",
     TemplatesOfTests() + "/БезКомментария_h1.xls",
     1,
     {"LINK1  sheet \"Лист1\"  B3:B62  \"LINK1:#TT5:12:3;BTIME1;0\"  series TT 5:12:3, archive 0, 60 values, all at "
      "the report time\n    problem: no step comment at Лист1!B1 (BTIME1's place on the link's sheet) and no series "
      "before it: the report fails"}},
    {"EventTableOverFilledCells",
     TemplatesOfTests() + "/Подвал_h1.xls",
     1,
     {"    problem: the cell События!A4 (\"Дата\") is written over when the table holds 1 or more events: leave the "
      "table's five columns empty from the row above the link cell down\n"
      "    problem: the cell События!E6 (\"заметка\") is written over when the table holds 3 or more events",
      "    problem: the cell События!A8 (\"Конец отчета\") is written over when the table holds 5 or more events"}},
    {"EventTableOverFilledCellsXlsx",
     TemplatesOfTests() + "/Подвал_h1.xlsx",
     1,
     {"    problem: the cell События!A4 (\"Дата\") is written over when the table holds 1 or more events: leave the "
      "table's five columns empty from the row above the link cell down\n"
      "    problem: the cell События!E6 (\"заметка\") is written over when the table holds 3 or more events",
      "    problem: the cell События!A8 (\"Конец отчета\") is written over when the table holds 5 or more events"}},
    {"EventTableInRowOne",
     TemplatesOfTests() + "/СобытияСверху_h1.xls",
     1,
     {"    problem: an event table in row 1: its first event would go to row 0"}},
    {"BadLinkTexts",
     TemplatesOfTests() + "/Проверка_h1.xls",
     1,
     {"LINK6  sheet \"Лист1\"  B9  \"LINK6:#TT5:1\"  no link form", "    problem: the link text matches no form",
      "LINK1  sheet \"Лист1\"  B3  \"LINK1:#XX5:12:3;NOTIME\"  current value XX 5:12:3",
      "    problem: the code XX is none of TT, TI, PU, TC: the cell gets \"н/д\"",
      "LINK3  sheet \"Лист1\"  B5:B6  \"LINK3:#TC5:12:7;BTIME1;0\"  series TC 5:12:7, step 600 s from BTIME1, 2 values",
      "    problem: TC (status) in a series reads nothing: every cell gets \"н/д\"",
      "    problem: the address 65541:65548:65539 is read as 5:12:3 (each number is passed as 16 bits)",
      "    problem: the parameter 65536 is passed as 0 (16 bits)"}},
    // What can only fail or write "н/д", and a step carried to another sheet.
    {"EverythingTheBuilderWillDo",
     TemplatesOfTests() + "/Ошибки_h1.xls",
     1,
     {"LINK2  sheet \"Лист2\"  C3:C4  \"LINK2:#TT5:12:7;BTIME1;0\"  series TT 5:12:7, archive 0, step 600 s carried "
      "from "
      "LINK1 (no step comment at Лист2!B1, BTIME1's place on this sheet), 2 values from the report time to +0:10:00\n"
      "LINK3",
      "LINK3  sheet \"Лист1\"  B7  \"LINK3:#TT5:70000:3;BTIME1;0\"  series TT 5:4464:3, archive 0, step 600 s from "
      "BTIME1, "
      "1 value\n    problem: the address 5:70000:3 is read as 5:4464:3 (each number is passed as 16 bits)",
      "    problem: TC (status) in a series reads nothing: every cell gets \"н/д\"",
      "    problem: the code XY is none of TT, TI, PU, TC: the cell gets \"н/д\"",
      "    problem: the store defines no archive 7: every cell gets \"н/д\"",
      "Reports/Filters/НетТакого.flt does not exist: the table is filled under the filter in force before it",
      "Link8  sheet \"Лист1\"  B12  \"\"  not a link\n    problem: the name holds \"link\" in another letter case: the "
      "builder skips it",
      "    problem: the comment at Лист1!B4 is inside the range and is not read",
      "LINK10  sheet \"Лист1\"  B14  \"LINK10:#ТТ5:12:3;NOTIME\"  no link form\n    problem: Cyrillic letters in the "
      "code "
      "(\"ТТ\"): type the code in Latin letters",
      "LINK9  sheet \"Лист3\"  A1:IV65536", "    problem: 16777216 cells: a range this large is surely a mistake"}},
    {"NotAWorkbook",
     std::string(NUV2XLS_SOURCE_DIR) + "/tests/report/read_back.py",
     1,
     {"/tests/report/read_back.py\" is invalid: not a compound file (no compound file signature)"}},
    {"Missing", TemplatesOfTests() + "/Нет_h1.xls", 1, {"Cannot open file"}},
};

}  // namespace

// Each case gets a fresh home and store, so no case depends on another. The store is named to the
// tool because some expected problems, such as an archive that is not defined, depend on what it
// holds.
TEST_P(ReportToolCheck, ListsLinksAndProblemsWithTheExitCode) {
  const TCheckCase& c = GetParam();
  TReportHome home;                              // NUV2XLS_HOME with Reports/Filters/Аварии.flt
  TReportStore store(home / "store.db", false);  // archives 0 and 1
  // Starts at a value no case expects, so a status that was never set cannot pass for an exit
  // code.
  int status = -1;
  const std::string out = RunCommand(
      Tool() + " check " + ShellQuoted(c.Template) + " --store " + ShellQuoted(home / "store.db") + " 2>&1", &status);
  EXPECT_EQ(status, c.ExitCode) << out;
  // Not fatal, so one run reports every missing line, each with the whole output beside it.
  for (const std::string& line : c.Lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// Names each test after its case, for example
// Templates/ReportToolCheck.ListsLinksAndProblemsWithTheExitCode/Hourly, so a single template can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Templates, ReportToolCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// One good build compared cell by cell with the oracle, then two builds that must fail, then
// command lines that must be refused. All share one store, and out and status are overwritten by
// each call, so every check must come before the next call.
TEST(ReportToolBuild, BuildsFromTheStoreAndFailsWithTheBuildersText) {
  TReportHome home;
  TReportStore store(home / "store.db", false);
  // An assignment in front of a command holds for that command alone, so the test's own
  // environment stays as it was. The trailing space separates it from the tool's path.
  const std::string env = "NUV2XLS_TELEMETRY=" + ShellQuoted(home / "store.db") + " ";
  const std::string templ = FixtureTemplates() + "/Сутки_d1.xls";
  const std::string report = home / "Сутки.xls";
  int status = -1;
  // The time needs its own quotes because it contains a space. It must be the same moment as
  // StoreDay(), from which the expected cells are computed below; changing one without the other
  // makes the values differ.
  std::string out = RunCommand(
      env + Tool() + " build " + ShellQuoted(templ) + " " + ShellQuoted(report) + " --time '05.03.2024 00:00:00' 2>&1",
      &status);
  // Fatal, because without a built report there is nothing to read back.
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("built " + report), std::string::npos) << out;
  EXPECT_NE(out.find("Выполнено без ошибок"), std::string::npos) << out;
  const TReadBack read({report});
  const TExpectedReport expected = ExpectedReport(templ, StoreDay());
  // Guards the loop below: an oracle that returned few cells or none would otherwise let the test
  // pass with almost nothing compared.
  ASSERT_GT(expected.Cells.size(), 100u);
  for (const auto& [key, value] : expected.Cells) {
    const auto [sheet, row, column] = key;
    const auto cell = read.Cell(report, sheet, row, column);
    ASSERT_TRUE(cell) << row << ":" << column;
    // A value is either a number or a text. Numbers are compared exactly, without a tolerance: the
    // stored double must come back from the workbook unchanged.
    if (const double* number = std::get_if<double>(&value))
      EXPECT_EQ(cell->Number, *number) << row << ":" << column;
    else
      EXPECT_EQ(cell->Text, std::get<std::string>(value)) << row << ":" << column;
  }

  // A failing build: the builder's error text, exit code 1, no report.
  out = RunCommand(env + Tool() + " build " + ShellQuoted(TemplatesOfTests() + "/БезШага_h1.xls") + " " +
                       ShellQuoted(home / "нет.xls") + " --time '05.03.2024 10:00:00' 2>&1",
                   &status);
  // The same template gives the MissingStepRange problem in the check cases; here the build itself
  // has to fail on it, naming the link and its cell.
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("EXlsFileError: List index out of bounds (-2) (LINK1, Лист1!B3)"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(home / "нет.xls"));

  // A series of many cells without a time step: the link fails, no report.
  out = RunCommand(env + Tool() + " build " + ShellQuoted(TemplatesOfTests() + "/БезКомментария_h1.xls") + " " +
                       ShellQuoted(home / "шаг.xls") + " --time '05.03.2024 10:00:00' 2>&1",
                   &status);
  // The build side of the SeriesWithoutAStep case, where check foretells that the report fails.
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("EReportTemplateError: the series has no time step: no comment \"BTIME1:seconds\" at BTIME1's "
                     "place on this sheet, and no series before it gave one (LINK1, Лист1!B3)"),
            std::string::npos)
      << out;
  // The success text must be absent too, so a failed link cannot be reported as a finished build.
  EXPECT_EQ(out.find("Выполнено без ошибок"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(home / "шаг.xls"));

  // Usage errors: exit code 2.
  for (const std::string& args : {std::string(" build ") + ShellQuoted(templ) + " x.xls --time 05.03.2024",
                                  std::string(" build ") + ShellQuoted(templ) + " x.xls",
                                  std::string(" build x_q.xls y.xls --time '05.03.2024 00:00:00'"),
                                  std::string(" check"), std::string(" frobnicate")}) {
    // The refused forms are a time without hours, no time at all, a template name ending in _q,
    // check without a template, and an unknown command.
    out = RunCommand(env + Tool() + args + " 2>&1", &status);
    EXPECT_EQ(status, 2) << args << "\n" << out;
  }
}

// The queue of an installed task is found by its folder or its server, never
// beside the tool's executable.
TEST(ReportToolOutbox, ListsTheQueueOfTheFolderOrServerNamed) {
  TReportHome home;
  // Opened on the same folder that --home names below, so the test and the tool work on one queue.
  const TMailOutbox outbox(TMailOutbox::FolderOf(home.Path().string()));
  TQueuedMail queued = outbox.Entry(home / "Reports/Час/20240305-10.xls", "EMail-1");
  queued.Attempts = 2;
  queued.LastResult = "ESmtpConnectError ошибка с сообщением : Failed to connect";
  // Saved only after the attempts and the last result are filled in: the tool is a separate
  // process and sees just what has been written to disk by then.
  outbox.Save(queued);
  // TReportHome sets NUV2XLS_HOME and the tool would inherit it. Removing it leaves --home,
  // --server or the tool's own folder as the ways to the queue, which is what the cases below rely
  // on.
  const std::string tool = "env -u NUV2XLS_HOME " + Tool();
  int status = -1;
  std::string out = RunCommand(tool + " outbox --home " + ShellQuoted(home.Path().string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(queued.ReportPath + "  EMail-1  попыток: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("    " + queued.LastResult), std::string::npos) << out;

  // No folder named, and none beside the tool: a line that says what to name.
  const std::string instance = InstanceProgramFolder("нет_такого_" + std::to_string(getpid()));
  // Without arguments the error names the tool's own folder; with --server it names that
  // instance's folder. The process id in the server name keeps it from matching an instance that
  // really exists on the machine.
  for (const auto& [args, folder] : {std::pair<std::string, std::string>{"", NUV2XLS_BIN_DIR},
                                     {" --server нет_такого_" + std::to_string(getpid()), instance}}) {
    out = RunCommand(tool + " outbox" + args + " 2>&1", &status);
    EXPECT_EQ(status, 1) << args << "\n" << out;
    EXPECT_NE(out.find("no program folder: \"" + folder + "\" holds no Reports folder; name it with --home DIR"),
              std::string::npos)
        << out;
  }
  // Malformed arguments give 2, unlike the well-formed ones above that merely find no folder and
  // give 1: an option without its value, a server name that is a path, both options together, and
  // an extra word.
  for (const char* args : {" --home", " --server ../x", " --home a --server b", " stray"}) {
    out = RunCommand(tool + " outbox" + args + " 2>&1", &status);
    EXPECT_EQ(status, 2) << args << "\n" << out;
  }
  // The folder the package's service unit gives each instance.
  std::ifstream unit(std::string(NUV2XLS_SOURCE_DIR) + "/debian/nuv2xls@.service");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. If the unit file cannot be opened the text is empty and the search below fails.
  const std::string text((std::istreambuf_iterator<char>(unit)), std::istreambuf_iterator<char>());
  // systemd replaces %i with the instance name, so passing it through the function that --server
  // is checked against ties the unit file to the code. The closing line break stops a longer path
  // from matching.
  EXPECT_NE(text.find("Environment=NUV2XLS_HOME=" + InstanceProgramFolder("%i") + "\n"), std::string::npos);
}

// A template the task would list and never build: check says why.
TEST(ReportToolCheckName, ANameTheScheduleDoesNotTakeIsAProblem) {
  // The workbook is the one that passes in the Hourly case, copied under a bad name, so the fault
  // lies in the name and not in the contents. In the first name the split falls at the first
  // underscore, leaving "отчет_h1.xls" where the period should stand; the second has no
  // underscore.
  TReportHome home;
  for (const auto& [name, fault] :
       {std::pair<std::string, std::string>{"Мой_отчет_h1.xls", "после первого \"_\" идет \"отчет_h1.xls\""},
        {"Отчет.xls", "в имени нет \"_\""}}) {
    const std::string copy = home / name;
    std::filesystem::copy_file(FixtureTemplates() + "/Час_h1.xls", copy);
    int status = -1;
    const std::string out = RunCommand(Tool() + " check " + ShellQuoted(copy) + " 2>&1", &status);
    EXPECT_EQ(status, 1) << out;
    // The problem must come directly under the line with the file name, and must end with the
    // reason that fits this name.
    EXPECT_NE(out.find("file name \"" + name + "\"\n    problem: the task takes no template from this name: " + fault),
              std::string::npos)
        << out;
  }
}
