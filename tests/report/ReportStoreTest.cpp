// BuildReport with the real workbook facade, the real SQLite store and real
// templates (the shared fixtures', the examples' and this folder's), every
// report read back by xlrd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "ReportOracle.h"
#include "ReportStore.h"
#include "platform/Printer.h"
#include "report/EventLogTableSource.h"
#include "report/ReportBuilder.h"
#include "support/RecordingPrinter.h"
#include "telemetry/EventPayload.h"
#include "xls/XLSFile.h"
#include "xlsx/WorkbookFile.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

TDateTime At(int hour, int minute = 0, int second = 0, int msec = 0) {
  return StoreDay() + EncodeTime(hour, minute, second, msec);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ReportStoreTest : public ::testing::Test {
 protected:
  void Open(bool withEvents = false, const std::function<void(TStoreWriter&)>& more = {}) {
    store = std::make_unique<TReportStore>(home / "store.db", withEvents, more);
    events = std::make_unique<TEventLogTableSource>(store->Link(), store->Handle(), &store->Classes(), printer);
    builder = std::make_unique<TReportBuilder>(
        store->Link(), store->Handle(), printer, [] { return std::make_unique<TWorkbookFile>(); }, events.get());
  }
  std::string Build(const std::string& templateFile, int period, TDateTime time, const std::string& report = "") {
    // A report keeps its template's format.
    reportFile = report.empty() ? home / ("report" + fs::path(templateFile).extension().string()) : report;
    return builder->BuildReport(reportFile, templateFile, period, time);
  }
  // Every expected cell holds the store's value; every other cell of the
  // template is as it was.
  void ExpectMatchesStore(const std::string& templateFile, TDateTime time) {
    const TReadBack read({templateFile, reportFile});
    ASSERT_TRUE(read.Readable(reportFile)) << read.Error(reportFile);
    const TExpectedReport expected = ExpectedReport(templateFile, time);
    for (const auto& [key, value] : expected.Cells) {
      const auto [sheet, row, column] = key;
      const std::string where = "sheet " + std::to_string(sheet) + " row " + std::to_string(row) + " column " +
                                std::to_string(column) + ": expected " + Shown(value);
      const std::optional<TReadCell> cell = read.Cell(reportFile, sheet, row, column);
      ASSERT_TRUE(cell) << where << ", empty";
      if (const double* number = std::get_if<double>(&value)) {
        EXPECT_EQ(cell->Kind, "number") << where << ", got " << cell->Text;
        EXPECT_EQ(cell->Number, *number) << where << ", got " << cell->Text;
      } else {
        EXPECT_EQ(cell->Kind, "text") << where;
        EXPECT_EQ(cell->Text, std::get<std::string>(value)) << where;
      }
    }
    // What the builder does not fill is the template's, and it adds nothing else.
    for (int sheet = 1; !read.SheetName(templateFile, sheet).empty(); ++sheet)
      EXPECT_EQ(read.SheetName(reportFile, sheet), read.SheetName(templateFile, sheet));
    for (const std::string& file : {templateFile, reportFile}) {
      for (const auto& [key, cell] : read.CellsOf(file)) {
        if (expected.Cells.count(key) || expected.InEventTable(key)) continue;
        const auto [sheet, row, column] = key;
        const auto before = read.Cell(templateFile, sheet, row, column);
        const auto after = read.Cell(reportFile, sheet, row, column);
        ASSERT_TRUE(before && after) << file << ": sheet " << sheet << " row " << row << " column " << column;
        EXPECT_EQ(before->Text, after->Text) << sheet << " " << row << " " << column;
      }
    }
  }
  bool Printed(const std::string& line) const {
    return std::find(printer.Lines.begin(), printer.Lines.end(), line) != printer.Lines.end();
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TReportHome home;
  TRecordingPrinter printer;
  std::unique_ptr<TReportStore> store;
  std::unique_ptr<TEventLogTableSource> events;
  std::unique_ptr<TReportBuilder> builder;
  std::string reportFile;
};

struct TTemplateCase {
  const char* Folder;  // "fixtures" or "examples"
  const char* File;
  int Period;
  int Hour, Minute, Second;
};
void PrintTo(const TTemplateCase& c, std::ostream* out) { *out << c.Folder << "/" << c.File; }

std::string TemplatePath(const TTemplateCase& c) {
  const std::string folder(c.Folder);
  if (folder == "xlsx_fixtures") return std::string(NUV2XLS_SOURCE_DIR) + "/tests/fixtures/xlsx/templates/" + c.File;
  return (folder == "fixtures" ? FixtureTemplates() : ExampleTemplates()) + "/" + c.File;
}

class ReportFromTemplate : public ReportStoreTest, public ::testing::WithParamInterface<TTemplateCase> {};

const TTemplateCase kTemplateCases[] = {
    {"fixtures", "Большой_d1.xls", 1440, 0, 0, 0},
    {"fixtures", "Журнал_h4.xls", 240, 8, 0, 0},
    {"fixtures", "Опер_m15.xls", 15, 10, 15, 0},
    {"fixtures", "Сводка_d1.xls", 1440, 0, 0, 0},
    {"fixtures", "Смена_h12_s8.xls", 720, 8, 0, 0},
    {"fixtures", "Сутки_d1.xls", 1440, 0, 0, 0},
    {"fixtures", "Час_h1.xls", 60, 10, 0, 7},
    {"examples", "Опер_m15.xls", 15, 10, 15, 0},
    {"examples", "Смена_h12_s8.xls", 720, 20, 0, 0},
    {"examples", "Сутки_d1.xls", 1440, 0, 0, 0},
    // The same templates saved by LibreOffice as .xlsx.
    {"xlsx_fixtures", "Большой_d1.xlsx", 1440, 0, 0, 0},
    {"xlsx_fixtures", "Журнал_h4.xlsx", 240, 8, 0, 0},
    {"xlsx_fixtures", "Опер_m15.xlsx", 15, 10, 15, 0},
    {"xlsx_fixtures", "Сводка_d1.xlsx", 1440, 0, 0, 0},
    {"xlsx_fixtures", "Смена_h12_s8.xlsx", 720, 8, 0, 0},
    {"xlsx_fixtures", "Сутки_d1.xlsx", 1440, 0, 0, 0},
    {"xlsx_fixtures", "Час_h1.xlsx", 60, 10, 0, 7},
    {"examples", "Опер_m15.xlsx", 15, 10, 15, 0},
    {"examples", "Смена_h12_s8.xlsx", 720, 20, 0, 0},
    {"examples", "Сутки_d1.xlsx", 1440, 0, 0, 0},
};

}  // namespace

TEST_P(ReportFromTemplate, EveryLinkedCellHoldsTheStoresValue) {
  const TTemplateCase& c = GetParam();
  Open();
  const TDateTime time = At(c.Hour, c.Minute, c.Second);
  ASSERT_EQ(Build(TemplatePath(c), c.Period, time), "");
  EXPECT_TRUE(Printed("Выполнено без ошибок"));
  ExpectMatchesStore(TemplatePath(c), time);
}

INSTANTIATE_TEST_SUITE_P(Templates, ReportFromTemplate, ::testing::ValuesIn(kTemplateCases), [](const auto& info) {
  std::string name = std::string(info.param.Folder) + "_" + std::to_string(info.index);
  return name;
});

TEST_F(ReportStoreTest, SeriesRunDownTheFirstColumnAndOnIntoTheNextWithTheStep) {
  Open();
  const std::string templ = FixtureTemplates() + "/Час_h1.xls";  // LINK2_temp C5:D10, BTIME1:300
  const TDateTime time = At(10);
  ASSERT_EQ(Build(templ, 60, time), "");
  const TReadBack read({reportFile});
  const int64_t t0 = LocalDateTimeToUnix(time);
  auto value = [&](int row, int column) { return read.Cell(reportFile, 1, row, column).value_or(TReadCell{}).Number; };
  auto at = [&](int minutes) { return ArchivedAnalog({5, 12, 7}, 0, t0 + minutes * 60); };
  EXPECT_EQ(value(5, 3), at(0));
  EXPECT_EQ(value(6, 3), at(5));
  EXPECT_EQ(value(10, 3), at(25));
  EXPECT_EQ(value(5, 4), at(30));
  EXPECT_EQ(value(10, 4), at(55));
  EXPECT_EQ(value(16, 2), ArchivedAnalog({5, 12, 3}, 0, t0 + 55 * 60));
  EXPECT_EQ(read.Cell(reportFile, 1, 5, 6).value_or(TReadCell{}).Number, 1.0);  // F5 TC5:12:7
}

TEST_F(ReportStoreTest, StatusesAsIntegersAndFloatsAsTheirShortestDecimal) {
  Open();
  ASSERT_EQ(Build(FixtureTemplates() + "/Сутки_d1.xls", 1440, At(0)), "");
  const TReadBack day({reportFile});
  EXPECT_EQ(day.Cell(reportFile, 1, 3, 9)->Text, "1.0");  // I3 TC5:12:7
  EXPECT_EQ(day.Cell(reportFile, 1, 4, 9)->Text, "0.1");  // I4 TT5:12:3, 0.1 sent as a float
  ASSERT_EQ(Build(FixtureTemplates() + "/Сводка_d1.xls", 1440, At(0)), "");
  const TReadBack summary({reportFile});
  EXPECT_EQ(summary.Cell(reportFile, 1, 19, 2)->Text, "-2.0");  // B19 TC1:1:4, a negative status
}

TEST_F(ReportStoreTest, ReportTimeAsDateTextDateOnlyAtMidnight) {
  Open();
  const struct {
    TDateTime Time;
    const char* Text;
  } cases[] = {{At(0, 0, 0, 3), "05.03.2024"}, {At(10), "05.03.2024 10:00:00"}, {At(9, 5, 7), "05.03.2024 9:05:07"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Build(FixtureTemplates() + "/Сутки_d1.xls", 1440, c.Time), "");
    const TReadBack read({reportFile});
    const auto cell = read.Cell(reportFile, 1, 3, 2);  // B3
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Kind, "text");
    EXPECT_EQ(cell->Text, c.Text);
  }
}

// Link texts long, truncated, full of separators, with numbers beyond 16
// bits, unknown codes and missing points: each writes what its form says,
// and nothing for a text of no form.
TEST_F(ReportStoreTest, BadLinkTextsWriteWhatTheirFormSays) {
  Open();
  const std::string templ = TemplatesOfTests() + "/Проверка_h1.xls";
  const TDateTime time = At(10);
  ASSERT_EQ(Build(templ, 60, time), "");
  const TReadBack read({reportFile});
  auto text = [&](int row) { return read.Cell(reportFile, 1, row, 2).value_or(TReadCell{"", "(пусто)"}).Text; };
  EXPECT_EQ(text(1), "05.03.2024 10:00:00");
  EXPECT_EQ(text(3), "н/д");  // unknown code XX
  EXPECT_EQ(text(4), "н/д");  // no such point
  EXPECT_EQ(text(5), "н/д");  // TC in a series reads nothing
  EXPECT_EQ(text(6), "н/д");
  EXPECT_EQ(text(7), "0.1");     // 3,000 characters after NOTIME
  EXPECT_EQ(text(8), "шаблон");  // separators only
  EXPECT_EQ(text(9), "шаблон");  // truncated
  EXPECT_EQ(text(10), "0.1");
  // 65541:65548:65539 and parameter 65536 reach the store as 5:12:3, archive 0.
  EXPECT_EQ(read.Cell(reportFile, 1, 11, 2)->Number, ArchivedAnalog({5, 12, 3}, 0, LocalDateTimeToUnix(time)));
  EXPECT_EQ(text(12), "шаблон");  // no comment
  EXPECT_EQ(text(13), "шаблон");  // "LINK" alone
  ExpectMatchesStore(templ, time);
}

// A comment whose 16-bit text holds lone surrogates (not convertible to
// UTF-8) is read as whatever the conversion makes of it, never a crash.
TEST_F(ReportStoreTest, LinkTextThatIsNotValidUnicode) {
  Open();
  std::string bytes = Bytes(TemplatesOfTests() + "/Проверка_h1.xls");
  const std::string zhe("\x16\x04\x16\x04", 4);  // "ЖЖ" as UTF-16LE
  const size_t at = bytes.find(zhe);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, std::string("\x00\xD8\xFF\xDF", 4));  // U+D800, then a low surrogate out of order
  const std::string templ = home / "Суррогаты_h1.xls";
  WriteBytes(templ, bytes);
  ASSERT_EQ(Build(templ, 60, At(10)), "");
  const TReadBack read({reportFile});
  ASSERT_TRUE(read.Readable(reportFile)) << read.Error(reportFile);
  EXPECT_EQ(read.Cell(reportFile, 1, 3, 2)->Text, "н/д");
}

struct TFailureCase {
  const char* Name;
  std::string (*Make)(const TReportHome&);  // the template's path
  const char* Error;
};
void PrintTo(const TFailureCase& c, std::ostream* out) { *out << c.Name; }

class ReportFailure : public ReportStoreTest, public ::testing::WithParamInterface<TFailureCase> {};

std::string TestTemplate(const char* name) { return TemplatesOfTests() + "/" + name; }

const TFailureCase kFailureCases[] = {
    {"NameThatIsAConstant", [](const TReportHome&) { return TestTemplate("Константа_h1.xls"); },
     "EXlsFileError: List index out of bounds (-1) (LINK2)"},
    {"ReportTimeNameThatIsAFormula", [](const TReportHome&) { return TestTemplate("Формула_h1.xls"); },
     "EXlsRecordError: Invalid Row (-1) ()"},
    {"SeriesWithoutItsStepRange", [](const TReportHome&) { return TestTemplate("БезШага_h1.xls"); },
     "EXlsFileError: List index out of bounds (-2) (LINK1, Лист1!B3)"},
    {"EventTableInRowOne", [](const TReportHome&) { return TestTemplate("СобытияСверху_h1.xls"); },
     "EXlsRecordError: Invalid Row (-1) (LINK1, Лист1!A1)"},
    {"Missing", [](const TReportHome& h) { return h / "Нет_h1.xls"; }, "Файл шаблона не найден"},
    {"Folder",
     [](const TReportHome& h) {
       fs::create_directories(h / "Папка_h1.xls");
       return h / "Папка_h1.xls";
     },
     "Файл шаблона не найден"},
    {"NotAWorkbook",
     [](const TReportHome& h) {
       WriteBytes(h / "Текст_h1.xls", "Дата;Значение\n05.03.2024;1\n");
       return h / "Текст_h1.xls";
     },
     "EOle2Error: The file \"{}\" is invalid: not a compound file (no compound file signature) ()"},
    {"Empty",
     [](const TReportHome& h) {
       WriteBytes(h / "Пустой_h1.xls", "");
       return h / "Пустой_h1.xls";
     },
     "EOle2Error: The file \"{}\" is invalid: an empty file ()"},
    {"Truncated",
     [](const TReportHome& h) {
       WriteBytes(h / "Обрез_h1.xls", Bytes(FixtureTemplates() + "/Час_h1.xls").substr(0, 3000));
       return h / "Обрез_h1.xls";
     },
     "EOle2Error: The file \"{}\" is invalid: the stream \"Workbook\" needs sector 4 (bytes 2560-3071), past the end "
     "of the file at 3000 bytes: the file is cut short or damaged ()"},
    {"Fifo",
     [](const TReportHome& h) {
       ::mkfifo((h / "Канал_h1.xls").c_str(), 0600);
       return h / "Канал_h1.xls";
     },
     "EReportTemplateError: Cannot open file \"{}\". Not a regular file ()"},
};

TEST_P(ReportFailure, GivesTheErrorTextAndKeepsTheReportThatWasThere) {
  const TFailureCase& c = GetParam();
  Open(true);  // events, for the event table in row 1
  const std::string templ = c.Make(home);
  const std::string report = home / "20240305-10.xls";
  WriteBytes(report, "the previous report");
  std::string error = c.Error;
  if (size_t at = error.find("{}"); at != std::string::npos) error.replace(at, 2, templ);
  EXPECT_EQ(Build(templ, 60, At(10), report), error);
  EXPECT_FALSE(Printed("Выполнено без ошибок"));
  EXPECT_EQ(Bytes(report), "the previous report");
  for (const std::string& name : FolderEntries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  // Without a previous report, none is left.
  fs::remove(report);
  EXPECT_EQ(Build(templ, 60, At(10), report), error);
  EXPECT_FALSE(fs::exists(report));
}

INSTANTIATE_TEST_SUITE_P(Templates, ReportFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReportStoreTest, ExistingReportIsReplaced) {
  Open();
  const std::string templ = FixtureTemplates() + "/Опер_m15.xls";
  WriteBytes(home / "old.xls", "an older report of the same name");
  ASSERT_EQ(Build(templ, 15, At(10, 15), home / "old.xls"), "");
  ExpectMatchesStore(templ, At(10, 15));
  ASSERT_EQ(Build(templ, 15, At(10, 30), home / "old.xls"), "");
  ExpectMatchesStore(templ, At(10, 30));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Reports", "old.xls", "store.db"}));
}

// A template that another program holds open and locked is still read.
TEST_F(ReportStoreTest, TemplateLockedByAnotherProgramIsRead) {
  Open();
  const std::string templ = home / "Час_h1.xls";
  fs::copy_file(FixtureTemplates() + "/Час_h1.xls", templ);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(templ.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
    (void)!::write(ready[1], locked ? "1" : "0", 1);
    ::sleep(30);
    _exit(0);
  }
  char locked = 0;
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);
  EXPECT_EQ(locked, '1');
  const std::string error = Build(templ, 60, At(10));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(error, "");
  ExpectMatchesStore(templ, At(10));
}

// The event table of the example shift report: the events of the report's
// period through its filter, the first in the row above the link cell, five
// texts each, Cyrillic intact.
TEST_F(ReportStoreTest, EventTableFromTheStore) {
  Open(true);
  const std::string templ = ExampleTemplates() + "/Смена_h12_s8.xls";  // События!A5: LINK9:#TS:Аварии
  const TDateTime time = At(8);
  ASSERT_EQ(Build(templ, 720, time), "");

  // The same query made directly through a view of its own.
  TRecordingPrinter quiet;
  TEventLogTableSource direct(store->Link(), store->Handle(), &store->Classes(), quiet);
  ASSERT_TRUE(direct.CreateEventLogView());
  direct.LoadFilterFile("Аварии");
  direct.SetTimeRange(time, time + 0.5);
  direct.ReqBtnClick();
  const int count = direct.RecordCount();
  ASSERT_GT(count, 10);
  EXPECT_TRUE(Printed("СОБЫТИЯ"));
  EXPECT_TRUE(Printed("от 05.03.2024 8:00:00"));
  EXPECT_TRUE(Printed("до 05.03.2024 20:00:00"));
  EXPECT_TRUE(Printed("Кол-во = " + std::to_string(count)));

  const TReadBack read({reportFile});
  ASSERT_EQ(read.SheetName(reportFile, 2), "События");
  for (int k = 0; k < count; ++k) {
    const TEventRowTexts e = direct.Record(k);
    const std::string texts[] = {e.DateText, e.NameText, e.StateText, e.TypeText, e.OperatorText};
    for (int column = 1; column <= 5; ++column) {
      const auto cell = read.Cell(reportFile, 2, 4 + k, column);
      if (texts[column - 1].empty()) {
        EXPECT_FALSE(cell) << k << " " << column;  // an empty text leaves the cell blank
        continue;
      }
      ASSERT_TRUE(cell) << k << " " << column;
      EXPECT_EQ(cell->Text, texts[column - 1]) << k << " " << column;
    }
    EXPECT_EQ(e.DateText.rfind("05.03.2024 ", 0), 0u) << e.DateText;
    EXPECT_EQ(e.NameText.rfind("Выключатель Q", 0), 0u) << e.NameText;
  }
  EXPECT_FALSE(read.Cell(reportFile, 2, 4 + count, 1)) << "a row past the last event";
  // The headers in row 4 gave way to the first event; rows above are the template's.
  EXPECT_EQ(read.Cell(reportFile, 2, 1, 1)->Text.rfind("Аварийные события", 0), 0u);
  ExpectMatchesStore(templ, time);
}

// A template saved with another sheet active: the report time still goes to
// BTIME1's own cell, and the active sheet's cell at that address keeps its text.
TEST_F(ReportStoreTest, ReportTimeGoesToTheSheetOfBtime1) {
  Open();
  const std::string templ = TemplatesOfTests() + "/ДваЛиста_h1.xls";  // opens on Итоги
  ASSERT_EQ(Build(templ, 60, At(10)), "");
  const TReadBack read({reportFile});
  ASSERT_EQ(read.SheetName(reportFile, 1), "Данные");
  EXPECT_EQ(read.Cell(reportFile, 1, 1, 2).value_or(TReadCell{}).Text, "05.03.2024 10:00:00");
  EXPECT_EQ(read.Cell(reportFile, 2, 1, 2).value_or(TReadCell{}).Text, "не трогать");
  ExpectMatchesStore(templ, At(10));
}

// Past the sheet's last row: the rows there are filled, the last one says
// how many events were left out, and so does the log; the report is built.
TEST_F(ReportStoreTest, EventTablePastTheLastRowOfTheSheet) {
  Open(true);
  const std::string templ = TemplatesOfTests() + "/Переполнение_h12.xls";  // События!A65530, Аварии
  ASSERT_EQ(Build(templ, 720, At(0)), "");
  EXPECT_TRUE(Printed("Кол-во = 20"));  // every 37 minutes from 0:05
  EXPECT_TRUE(Printed("Не поместилось на лист событий: 13"));
  EXPECT_TRUE(Printed("Выполнено без ошибок"));
  const TReadBack read({reportFile});
  ASSERT_TRUE(read.Readable(reportFile)) << read.Error(reportFile);
  for (int row = 65529; row <= 65535; ++row)
    EXPECT_EQ(read.Cell(reportFile, 1, row, 1).value_or(TReadCell{}).Text.rfind("05.03.2024 ", 0), 0u) << row;
  EXPECT_EQ(read.Cell(reportFile, 1, 65529, 1)->Text, "05.03.2024 00:05:00");
  EXPECT_EQ(read.Cell(reportFile, 1, 65536, 1).value_or(TReadCell{}).Text, "Не поместилось на лист событий: 13");
  EXPECT_FALSE(read.Cell(reportFile, 1, 65536, 2));
}

// Periods are half-open from the whole second of their boundary: an event at
// exactly 20:00:00.000 is in the report of 20:00 only, also when the pass
// that builds it woke a few milliseconds late.
TEST_F(ReportStoreTest, EventAtTheBoundaryBelongsToTheReportItOpens) {
  Open(true, [](TStoreWriter& w) {
    const int64_t eight = LocalDateTimeToUnix(At(20));
    w.InsertEvent(eight - 1, 999, "05.03.2024 19:59:59.999", 3, kEventStatus, {5, 12, 9}, {});
    w.InsertEvent(eight, 0, "05.03.2024 20:00:00.000", 3, kEventStatus, {5, 12, 9}, {});
  });
  const std::string templ = ExampleTemplates() + "/Смена_h12_s8.xls";  // События!A5: LINK9:#TS:Аварии
  auto dates = [&](TDateTime time) {
    EXPECT_EQ(Build(templ, 720, time), "");
    std::set<std::string> texts;
    const TReadBack read({reportFile});
    for (const auto& [key, cell] : read.CellsOf(reportFile))
      if (std::get<0>(key) == 2 && std::get<2>(key) == 1) texts.insert(cell.Text);
    return texts;
  };
  const std::set<std::string> day = dates(At(8));
  EXPECT_TRUE(day.count("05.03.2024 19:59:59.999"));
  EXPECT_FALSE(day.count("05.03.2024 20:00:00.000"));
  EXPECT_TRUE(Printed("до 05.03.2024 20:00:00"));
  const std::set<std::string> night = dates(At(20, 0, 0, 4));
  EXPECT_FALSE(night.count("05.03.2024 19:59:59.999"));
  EXPECT_TRUE(night.count("05.03.2024 20:00:00.000"));
  EXPECT_TRUE(Printed("от 05.03.2024 20:00:00"));
}
