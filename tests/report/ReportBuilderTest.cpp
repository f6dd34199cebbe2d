/*
 * Drives the report builder with an in-memory workbook, a scripted telemetry link, a recording
 * printer and a canned event source. A test places named ranges and their link comments in the
 * book, gives the link its values and calls Build, which returns an empty string on success or one
 * error text. It then checks the cells left in the book, the times asked of the link and the
 * printed lines. Builds within a test share one builder and one book, so the next build sees
 * changes made to the book.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "FakeWorkbook.h"
#include "report/LinkText.h"
#include "report/ReportBuilder.h"
#include "support/FakeLink.h"
#include "support/RecordingPrinter.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
using nuv2xls::test::TFakeLink;
using nuv2xls::test::TRecordingPrinter;
namespace fs = std::filesystem;

namespace {

// Hands out Rows whatever filter and time range are set, and records those settings for the tests
// to check.
class TFakeEvents : public TEventTableSource {
 public:
  bool CanCreate = true;
  int Creations = 0;
  std::vector<std::string> Filters;
  std::vector<TEventRowTexts> Rows;
  TDateTime Start = 0, End = 0;
  bool CreateEventLogView() override {
    ++Creations;
    return CanCreate;
  }
  void LoadFilterFile(const std::string& name) override { Filters.push_back(name); }
  void SetTimeRange(TDateTime s, TDateTime e) override {
    Start = s;
    End = e;
  }
  TDateTime StartTime() const override { return Start; }
  TDateTime EndTime() const override { return End; }
  void ReqBtnClick() override {}
  int RecordCount() const override { return static_cast<int>(Rows.size()); }
  TEventRowTexts Record(int i) const override { return Rows.at(static_cast<size_t>(i)); }
};

class ReportBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("nuv2xls-builder-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    templateFile = (dir / "Отчет_h1.xls").string();
    std::ofstream(templateFile) << "template";
    reportFile = (dir / "20240305-10.xls").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  void Name(const char16_t* text, int sheet, int r1, int c1, int r2, int c2, const std::string& comment = {}) {
    book.AddName(text, sheet, r1, c1, r2, c2, comment);
  }
  // One builder per test, as one lives for the whole run of the task.
  std::string Build(TDateTime time, int period = 60) {
    if (!builder)
      builder = std::make_unique<TReportBuilder>(
          link, 1, printer, [this] { return std::make_unique<TFakeWorkbook>(book); }, &events);
    return builder->BuildReport(reportFile, templateFile, period, time);
  }
  TVariant Cell(int sheet, int row, int column) {
    // find() rather than operator[], which would insert the missing cell and spoil the later
    // checks that Cells is empty.
    auto it = book.Cells.find({sheet, row, column});
    return it == book.Cells.end() ? TVariant() : it->second;
  }

  fs::path dir;
  std::string templateFile, reportFile;
  TFakeBook book;
  TFakeLink link;
  TRecordingPrinter printer;
  TFakeEvents events;
  // Declared last so that it is destroyed first, while the link, printer, events and book it
  // refers to still exist.
  std::unique_ptr<TReportBuilder> builder;
};

const TDateTime kTen = EncodeDate(2024, 3, 5) + EncodeTime(10, 0, 0);

}  // namespace

TEST(LinkText, Forms) {
  TLinkText a = ParseLinkText("LINK1:#TT5:12:3;NOTIME");
  EXPECT_EQ(a.Form, TLinkForm::CurrentValue);
  EXPECT_EQ(a.CodeText(), "TT");
  EXPECT_EQ(a.Point, 3);
  // The 1 after BTIME picks the range that holds the step, and the 2 is the parameter passed to
  // the archive read.
  EXPECT_EQ(ParseLinkText("LINK1:#TT5:12:3;BTIME1;2").Form, TLinkForm::Series);
  EXPECT_EQ(ParseLinkText("LINK1:#TT5:12:3;BTIME1;2").Parameter, 2);
  TLinkText t = ParseLinkText("LINK4:#TS:  Аварии ");
  EXPECT_EQ(t.Form, TLinkForm::EventTable);
  // FilterName is trimmed, while FilterField keeps the raw text with its blanks.
  EXPECT_EQ(t.FilterName, "Аварии");
  EXPECT_EQ(ParseLinkText("LINK4:#TS:   ").FilterField, "   ");
  EXPECT_EQ(ParseLinkText("LINK4:#TS").FilterField, "");
  EXPECT_EQ(ParseLinkText("LINK1:#TT5:12").Form, TLinkForm::None);
  EXPECT_EQ(ParseLinkText("").Form, TLinkForm::None);
  EXPECT_EQ(ColonField("a::b", 1), "");
  EXPECT_EQ(ColonField("a::b", 2), "b");
}

TEST_F(ReportBuilderTest, CurrentValuesStatusesAndReportTime) {
  Name(u"BTIME1", 1, 2, 2, 2, 2, "BTIME1:3600");
  Name(u"LINK1", 1, 4, 2, 4, 2, "LINK1:#TT5:12:3;NOTIME");
  Name(u"LINK2", 1, 5, 2, 5, 2, "LINK2:#TC5:12:7;NOTIME");
  // An unknown code here and, at LINK6, a known code whose point has no value in the link both end
  // as н/д.
  Name(u"LINK3", 1, 6, 2, 6, 2, "LINK3:#XX5:12:3;NOTIME");
  Name(u"LINK4", 2, 7, 2, 7, 2, "LINK4:#TI1:2:3;NOTIME");
  Name(u"LINK5", 2, 8, 2, 8, 2, "LINK5:#PU1:2:3;NOTIME");
  Name(u"LINK6", 1, 9, 2, 9, 2, "LINK6:#TT9:9:9;NOTIME");
  // A valid link text under a name without LINK is left alone, so its cell stays empty.
  Name(u"Итого", 1, 10, 2, 10, 2, "LINK1:#TT5:12:3;NOTIME");
  link.Analogs[{5, 12, 3}] = 0.1f;
  link.Statuses[{5, 12, 7}] = -2;
  // The two numbers differ so that a mix-up shows: TI must read the second, 22.25, and PU the
  // first, 11.5.
  link.Accums[{1, 2, 3}] = TAccumRecord{11.5f, 22.25f, {}};
  ASSERT_EQ(Build(kTen + EncodeTime(0, 0, 0, 3)), "");
  EXPECT_EQ(Cell(1, 2, 2), TVariant("05.03.2024 10:00:00"));
  EXPECT_EQ(Cell(1, 4, 2), TVariant(0.1));  // the shortest decimal of the float, not 0.100000001490116
  EXPECT_EQ(Cell(1, 5, 2), TVariant(int32_t(-2)));
  EXPECT_EQ(Cell(1, 6, 2), TVariant("н/д"));
  EXPECT_EQ(Cell(2, 7, 2), TVariant(22.25));
  EXPECT_EQ(Cell(2, 8, 2), TVariant(11.5));
  EXPECT_EQ(Cell(1, 9, 2), TVariant("н/д"));
  EXPECT_TRUE(Cell(1, 10, 2).IsEmpty());
  EXPECT_TRUE(fs::exists(reportFile));
  EXPECT_EQ(printer.Lines.back(), "Выполнено без ошибок");
}

TEST_F(ReportBuilderTest, DailyReportTimeShowsTheDateOnly) {
  Name(u"BTIME1", 1, 2, 2, 2, 2);
  // Three milliseconds past midnight still count as midnight, whose time part is left out of the
  // text.
  ASSERT_EQ(Build(EncodeDate(2024, 3, 5) + EncodeTime(0, 0, 0, 3), 1440), "");
  EXPECT_EQ(Cell(1, 2, 2), TVariant("05.03.2024"));
}

// The range B6:C17 has 12 rows and 2 columns, read down B and then down C. With the step of 3600
// s, cell number k, counted from 0, shows 10:00 plus k hours: B17 is k = 11, C6 is k = 12 and C17
// is k = 23, which is 09:00 on the next day.
TEST_F(ReportBuilderTest, SeriesRunDownColumnsWithTheStep) {
  Name(u"BTIME1", 1, 3, 2, 3, 2, "BTIME1:3600");
  Name(u"LINK1", 1, 6, 2, 17, 3, "LINK1:#TT5:12:3;BTIME1;7");
  for (int h = 0; h < 24; ++h)
    link.Archive[{{5, 12, 3}, FormatDateTime("dd.mm.yyyy hh:nn:ss", kTen + h / 24.0)}] = static_cast<float>(h);
  ASSERT_EQ(Build(kTen, 1440), "");
  EXPECT_EQ(link.ArchiveTimes.front(), "05.03.2024 10:00:00");
  EXPECT_EQ(link.ArchiveTimes.back(), "06.03.2024 09:00:00");
  EXPECT_EQ(link.ArchiveParameters.front(), 7);
  EXPECT_EQ(Cell(1, 6, 2), TVariant(0.0));
  EXPECT_EQ(Cell(1, 17, 2), TVariant(11.0));
  EXPECT_EQ(Cell(1, 6, 3), TVariant(12.0));
  EXPECT_EQ(Cell(1, 17, 3), TVariant(23.0));
}

TEST_F(ReportBuilderTest, SeriesWithoutStepReadOneCellAndFailOnMore) {
  Name(u"BTIME1", 1, 3, 2, 3, 2, "BTIME1");
  Name(u"LINK1", 1, 6, 2, 6, 2, "LINK1:#TT5:12:3;BTIME1;0");  // one cell: its value at the report time
  ASSERT_EQ(Build(kTen), "");
  ASSERT_EQ(link.ArchiveTimes.size(), 1u);
  EXPECT_EQ(link.ArchiveTimes[0], "05.03.2024 10:00:00");
  // More cells would all show the one value at the report time.
  Name(u"LINK2", 1, 10, 2, 12, 2, "LINK2:#TT5:12:3;BTIME1;0");
  EXPECT_EQ(Build(kTen),
            "EReportTemplateError: the series has no time step: no comment \"BTIME1:seconds\" at BTIME1's place on "
            "this sheet, and no series before it gave one (LINK2, B10)");
  // The comment now gives a step, but 0 s would still repeat one value over the three cells, so
  // the build fails with a text of its own.
  book.Comments[{1, 3, 2}] = "BTIME1:0";
  EXPECT_EQ(Build(kTen),
            "EReportTemplateError: the time step of BTIME1 is 0 s: every value would be read at the report time "
            "(LINK2, B10)");
  EXPECT_EQ(link.ArchiveTimes.size(), 3u);  // LINK1 of each build, LINK2 never
}

TEST_F(ReportBuilderTest, FailuresBecomeOneErrorTextAndKeepTheOldReport) {
  std::ofstream(reportFile) << "good old report";
  Name(u"LINK1", 1, 6, 2, 8, 2, "LINK1:#TT5:12:3;BTIME9;0");  // no range BTIME9
  EXPECT_EQ(Build(kTen), "out_of_range: List index out of bounds (-2) (LINK1, B6)");
  std::ifstream in(reportFile);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "good old report");
  // Just the template and the old report: the failed build left no partial file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // Without names nothing fails before the save, and the error has no link to point at, so its
  // brackets are empty.
  book.Names.clear();
  book.FailSave = true;
  EXPECT_EQ(Build(kTen), "runtime_error: There are not visible sheets on the file ()");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  book.FailSave = false;
  ASSERT_EQ(Build(kTen), "");
  std::ifstream again(reportFile);
  std::string replaced((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(replaced, "report with 0 cells");

  fs::remove(templateFile);
  EXPECT_EQ(Build(kTen), "Файл шаблона не найден");
}

TEST_F(ReportBuilderTest, NamesWithoutUsableBoundsFail) {
  // Rows count from 1 here and from 0 in the message, so a first row of 0 is reported as -1.
  Name(u"BTIME1", 1, 0, 0, 0, 0);
  EXPECT_EQ(Build(kTen), "out_of_range: Invalid Row (-1) ()");
}

// The name is at A10 on sheet 2, so the three events fill rows 9 to 11, their five texts in
// columns 1 to 5. E10 therefore holds the last text of the second event, o1.
TEST_F(ReportBuilderTest, EventTablesFillFiveColumnsFromTheRowAbove) {
  Name(u"LINK4", 2, 10, 1, 10, 1, "LINK4:#TS: Аварии ");
  for (int k = 0; k < 3; ++k) events.Rows.push_back({"d" + std::to_string(k), "n", "s", "t", "o" + std::to_string(k)});
  ASSERT_EQ(Build(kTen, 720), "");
  EXPECT_EQ(events.Filters, std::vector<std::string>{"Аварии"});
  EXPECT_DOUBLE_EQ(events.End - events.Start, 0.5);
  EXPECT_EQ(Cell(2, 9, 1), TVariant("d0"));
  EXPECT_EQ(Cell(2, 10, 5), TVariant("o1"));
  EXPECT_EQ(Cell(2, 11, 1), TVariant("d2"));
  EXPECT_TRUE(Cell(2, 12, 1).IsEmpty());
  EXPECT_NE(std::find(printer.Lines.begin(), printer.Lines.end(), "Кол-во = 3"), printer.Lines.end());
  EXPECT_NE(std::find(printer.Lines.begin(), printer.Lines.end(), "от 05.03.2024 10:00:00"), printer.Lines.end());

  // In row 1 the first event would go to row 0.
  book.Names[0].FirstRow = book.Names[0].LastRow = 1;
  // Comments are looked up by cell, so the moved name needs one at its new place, A1.
  book.Comments[{2, 1, 1}] = "LINK4:#TS:Аварии";
  EXPECT_EQ(Build(kTen), "out_of_range: Invalid Row (-1) (LINK4, A1)");
  EXPECT_EQ(events.Creations, 1);  // the view lives across reports
}

TEST_F(ReportBuilderTest, EventTablesWithoutViewOrFilterWriteNothing) {
  Name(u"LINK4", 1, 10, 1, 10, 1, "LINK4:#TS:Аварии");
  events.Rows.push_back({"d", "n", "s", "t", "o"});
  events.CanCreate = false;
  ASSERT_EQ(Build(kTen), "");
  ASSERT_EQ(Build(kTen), "");
  EXPECT_EQ(events.Creations, 2);  // a failed creation is tried again at the next table
  EXPECT_TRUE(book.Cells.empty());

  events.CanCreate = true;
  book.Comments[{1, 10, 1}] = "LINK4:#TS:";
  ASSERT_EQ(Build(kTen), "");
  // The view is created before an empty filter stops the table, so this build still adds a
  // creation.
  EXPECT_EQ(events.Creations, 3);
  EXPECT_TRUE(book.Cells.empty());
  EXPECT_TRUE(events.Filters.empty());
  // The heading is printed in all three builds, though none of them wrote a row.
  EXPECT_EQ(std::count(printer.Lines.begin(), printer.Lines.end(), "СОБЫТИЯ"), 3);
}
