/*
 * Runs the report schedule in simulated time and checks what it builds, logs and waits for. A
 * typical test puts template files into the harness's home folder, sets arguments or failures,
 * calls Run with a start and an end wall time, and then reads the recorded builder calls, host
 * lines and wait timeouts. Templates, arguments and failure switches have to be in place before
 * Run, because the checks read what that one run left behind. Tests that need several runs make a
 * harness for each. The last tests check the time helpers directly, and use a link that fails on
 * its first read.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>

#include "platform/Encoding.h"
#include "support/ScheduleHarness.h"
#include "task/ScheduleTimes.h"
#include "telemetry/NullTelemetryLink.h"
#include "telemetry/TelemetryError.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

// The zone is declared before the harness, so it is constructed first and destroyed last, and the
// harness lives wholly within it.
class ScheduleTest : public ::testing::Test {
 protected:
  TTimeZone zone{"UTC"};
  TScheduleHarness h;
};

// Times are in days, so 1e-9 is about 0.09 ms. That absorbs floating-point error but still tells
// apart two times one millisecond apart (about 1.2e-8).
bool SameTime(TDateTime a, TDateTime b) { return std::fabs(a - b) < 1e-9; }

std::string Stamp(const TRecordingBuilder::TCall& c) { return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", c.ReportTime); }

}  // namespace

// The first pass, shortly after 10:13:30, builds the period that ended at 10:00, which starts at
// 09:45. The pass at 10:15 builds the one that starts at 10:00.
TEST_F(ScheduleTest, QuarterHourDueAtBoundary) {
  h.AddTemplate("Опер_m15.xls");
  h.stop.latencyMs = 3;
  h.Run(Wall(2024, 3, 5, 10, 13, 30), Wall(2024, 3, 5, 10, 15, 30));
  ASSERT_EQ(h.builder.calls.size(), 2u) << h.host.Text();
  EXPECT_EQ(h.Reports(), (std::vector<std::string>{"Опер_m15/20240305-09-45.xls", "Опер_m15/20240305-10-00.xls"}));
  const auto& due = h.builder.calls[1];
  EXPECT_EQ(due.AtMs, InstantOf(Wall(2024, 3, 5, 10, 15, 0, 3)));
  // The report time is the moment of the pass minus the period, so the 3 ms of latency stay in it:
  // 10:15:00.003 less 15 minutes is 10:00:00.003.
  EXPECT_TRUE(SameTime(due.ReportTime, Wall(2024, 3, 5, 10, 0, 0, 3))) << Stamp(due);
  EXPECT_EQ(due.Period, 15);
  EXPECT_EQ(due.TemplateFile, h.home / "Reports/Templates/Опер_m15.xls");
  EXPECT_TRUE(h.host.HasLine("Загрузка данных для отчета \"Опер_m15.xls\""));
  EXPECT_TRUE(h.host.HasLine("Сформирован файл: " + h.home / "Reports/Опер_m15/20240305-10-00.xls"));
  EXPECT_TRUE(std::filesystem::is_directory(h.home / "Reports/Опер_m15"));
  EXPECT_EQ(h.link.systemTimeCalls, 2);
}

// With -d120 the 10:15 boundary is acted on at 10:17, but the report still covers the period from
// 10:00. The delay is taken off before the period is: 10:17:00.003 less 120 s less 15 min gives
// 10:00:00.003.
TEST_F(ScheduleTest, DelayMovesTheBoundary) {
  h.AddTemplate("Опер_m15.xls");
  h.context.Arguments.push_back("-d120");
  h.stop.latencyMs = 3;
  h.Run(Wall(2024, 3, 5, 10, 13, 30), Wall(2024, 3, 5, 10, 17, 30));
  ASSERT_EQ(h.builder.calls.size(), 2u) << h.host.Text();
  const auto& due = h.builder.calls[1];
  EXPECT_EQ(due.AtMs, InstantOf(Wall(2024, 3, 5, 10, 17, 0, 3)));
  EXPECT_TRUE(SameTime(due.ReportTime, Wall(2024, 3, 5, 10, 0, 0, 3))) << Stamp(due);
  EXPECT_EQ(h.Reports()[1], "Опер_m15/20240305-10-00.xls");
  EXPECT_TRUE(h.host.HasLine("Задержка формирования отчетов: 120c"));
}

// Shifted boundaries decide which period is complete. With m15_s5 they fall at :05, :20, :35 and
// :50, so at 10:03 the period from 09:50 is still running and 09:35 is expected. At 10:05 that
// period has just ended, and 09:50 is expected. With h12_s8 they fall at 08:00 and 20:00, so 03:27
// on the 5th gives the period from 08:00 on the 4th.
TEST_F(ScheduleTest, FirstPassReportsTheLastCompletePeriod) {
  struct TCase {
    const char* Template;
    int Hour, Minute;
    // Start of the period, not its end and not the time of the pass.
    TDateTime Expected;
  } cases[] = {
      {"Опер_m15.xls", 10, 7, Wall(2024, 3, 5, 9, 45)},
      // With a shift: the last period that has ended, not the one still running.
      {"Опер_m15_s5.xls", 10, 3, Wall(2024, 3, 5, 9, 35)},
      {"Опер_m15_s5.xls", 10, 5, Wall(2024, 3, 5, 9, 50)},
      {"Смена_h12_s8.xls", 10, 30, Wall(2024, 3, 4, 20, 0)},
      {"Смена_h12_s8.xls", 3, 27, Wall(2024, 3, 4, 8, 0)},
      {"Утро_h24_s8.xls", 6, 0, Wall(2024, 3, 3, 8, 0)},
      {"Суточный_d1.xls", 0, 0, Wall(2024, 3, 4)},
      // A shift of at least the period is taken modulo the period (20 → 5).
      {"Опер_m15_s20.xls", 10, 7, Wall(2024, 3, 5, 9, 50)},
  };
  for (const TCase& c : cases) {
    // A new harness for each row keeps templates and recorded calls of earlier rows out of the
    // count below.
    TScheduleHarness run;
    run.AddTemplate(c.Template);
    // The first pass comes ten seconds after the start, so starting ten seconds early puts it
    // exactly on the row's time. This matters for rows such as 10:05, where the pass has to fall
    // on the boundary itself. The run stops ten seconds later, before another minute begins.
    const TDateTime start = Wall(2024, 3, 5, c.Hour, c.Minute) - 10.0 / 86400;
    run.Run(start, start + 20.0 / 86400);
    ASSERT_EQ(run.builder.calls.size(), 1u) << c.Template;
    EXPECT_TRUE(SameTime(run.builder.calls[0].ReportTime, c.Expected))
        << c.Template << " " << Stamp(run.builder.calls[0]);
  }
}

// The period from 20:00 to 08:00 crosses midnight, and its file is named after the day it starts
// on: the build at 08:00 on the 6th gives 20240305-20.
TEST_F(ScheduleTest, ShiftTemplateAcrossADay) {
  h.AddTemplate("Смена_h12_s8.xls");
  h.stop.latencyMs = 3;
  h.Run(Wall(2024, 3, 5, 10, 29, 50), Wall(2024, 3, 6, 9, 0));
  EXPECT_EQ(h.Reports(), (std::vector<std::string>{"Смена_h12_s8/20240304-20.xls", "Смена_h12_s8/20240305-08.xls",
                                                   "Смена_h12_s8/20240305-20.xls"}));
  EXPECT_EQ(h.builder.calls[1].AtMs, InstantOf(Wall(2024, 3, 5, 20, 0, 0, 3)));
  EXPECT_EQ(h.builder.calls[2].AtMs, InstantOf(Wall(2024, 3, 6, 8, 0, 0, 3)));
  EXPECT_TRUE(h.host.HasLine("Шаблон \"Смена_h12_s8.xls\", Период 720 мин, Сдвиг 480 мин"));
  // The shift counts towards the minimum as well: 480 is the shift, smaller than the 720-minute
  // period.
  EXPECT_TRUE(h.host.HasLine("Минимальный период: 480мин"));
  // The minimal period of 480 wakes the task hourly.
  for (size_t i = 2; i < h.stop.timeouts.size(); ++i) EXPECT_LE(h.stop.timeouts[i], 3600000);
}

// The quarter-hour template sets the pace for both, so the run steps by the minute, and the daily
// report has to come out of the same pass at midnight as a quarter-hour one.
TEST_F(ScheduleTest, DailyAndQuarterHour) {
  h.AddTemplate("Суточный_d1.xls");
  h.AddTemplate("Опер_m15.xls");
  h.stop.latencyMs = 2;
  h.Run(Wall(2024, 3, 5, 23, 40), Wall(2024, 3, 6, 0, 20));
  EXPECT_TRUE(h.host.HasLine("Минимальный период: 15мин"));
  ASSERT_GE(h.stop.timeouts.size(), 40u);
  // Index 0 is the wait before the first pass, so the check on the minute step starts after it.
  for (size_t i = 1; i < h.stop.timeouts.size(); ++i) {
    EXPECT_GT(h.stop.timeouts[i], 0);
    EXPECT_LE(h.stop.timeouts[i], 60000);
  }
  std::vector<std::string> daily;
  // Finding the folder name at position 0 is a prefix test, which leaves out the quarter-hour
  // reports.
  for (const auto& r : h.Reports())
    if (r.rfind("Суточный_d1/", 0) == 0) daily.push_back(r);
  EXPECT_EQ(daily, (std::vector<std::string>{"Суточный_d1/20240304.xls", "Суточный_d1/20240305.xls"}));
  // The file date picks out the midnight build, since the first pass gives 20240304. The list
  // compared above already proves that this report exists, so the loop cannot pass by finding
  // nothing.
  for (const auto& c : h.builder.calls) {
    if (c.Period == 1440 && c.ReportFile.find("20240305") != std::string::npos) {
      EXPECT_EQ(c.AtMs, InstantOf(Wall(2024, 3, 6, 0, 0, 0, 2)));
    }
  }
}

// With nothing but a daily template the task sleeps straight through to midnight instead of waking
// by the minute or hour. The first pass at 22:00:00 is followed by a single wait of 7200000 ms.
TEST_F(ScheduleTest, OnlyDailyWaitsForMidnight) {
  h.AddTemplate("Суточный_d1.xls");
  h.Run(Wall(2024, 3, 5, 21, 59, 50), Wall(2024, 3, 6, 0, 0, 1));
  EXPECT_TRUE(h.host.HasLine("Следующий запуск через: 2ч ")) << h.host.Text();
  // The wait before the first pass, the one to midnight, and the one in which the run ends.
  ASSERT_EQ(h.stop.timeouts.size(), 3u);
  EXPECT_EQ(h.stop.timeouts[1], 2 * 3600000);

  TScheduleHarness late;
  late.AddTemplate("Суточный_d1.xls");
  late.stop.latencyMs = 3;
  late.Run(Wall(2024, 3, 5, 10, 20, 20), Wall(2024, 3, 5, 10, 21));
  // The first pass is at 10:20:30.003, which leaves 13 h 39 min 29.997 s. The text drops the
  // fraction, so it says 29 seconds, not 30.
  EXPECT_TRUE(late.host.HasLine("Следующий запуск через: 13ч 39мин 29с ")) << late.host.Text();

  TScheduleHarness delayed;
  delayed.AddTemplate("Суточный_d1.xls");
  delayed.context.Arguments.push_back("-d30");
  delayed.Run(Wall(2024, 3, 5, 23, 0, 10), Wall(2024, 3, 6, 0, 1));
  // From the pass at 23:00:20 to the delayed midnight at 00:00:30 is 1 h 0 min 10 s. A part that
  // is zero is left out of the text.
  EXPECT_TRUE(delayed.host.HasLine("Следующий запуск через: 1ч 10с ")) << delayed.host.Text();
  ASSERT_EQ(delayed.builder.calls.size(), 2u);
  EXPECT_EQ(delayed.builder.calls[1].AtMs, InstantOf(Wall(2024, 3, 6, 0, 0, 30)));
  EXPECT_EQ(delayed.Reports()[1], "Суточный_d1/20240305.xls");
}

// A 24-hour period with a shift of 8 hours is due at 08:00 and not at midnight, although its files
// are named by the date alone.
TEST_F(ScheduleTest, MorningReportOnlyAtEight) {
  h.AddTemplate("Утро_h24_s8.xls");
  h.Run(Wall(2024, 3, 5, 5, 59, 50), Wall(2024, 3, 7, 9, 30));
  EXPECT_TRUE(h.host.HasLine("Минимальный период: 480мин"));
  // At 06:00 the first pass builds the last day that has ended (from 08:00
  // on the 3rd); the 08:00 passes build the following ones, none twice.
  EXPECT_EQ(h.Reports(), (std::vector<std::string>{"Утро_h24_s8/20240303.xls", "Утро_h24_s8/20240304.xls",
                                                   "Утро_h24_s8/20240305.xls", "Утро_h24_s8/20240306.xls"}));
  EXPECT_EQ(h.builder.calls[1].AtMs, InstantOf(Wall(2024, 3, 5, 8, 0)));
  EXPECT_EQ(h.builder.calls[2].AtMs, InstantOf(Wall(2024, 3, 6, 8, 0)));
  // The report time keeps the 08:00 start that the file name does not show.
  EXPECT_TRUE(SameTime(h.builder.calls[2].ReportTime, Wall(2024, 3, 5, 8, 0)));
  for (size_t i = 1; i < h.stop.timeouts.size(); ++i) EXPECT_LE(h.stop.timeouts[i], 3600000);
}

// Compares the whole log of a first pass, so an added, missing or reordered line fails the test.
// Of the two -p arguments the later one counts, giving 7 days. The text file leaves no line at
// all, while the .xls file with a bad name is listed and then explained.
TEST_F(ScheduleTest, FirstPassMessagesInOrder) {
  h.AddTemplate("Опер_m15.xls");
  h.AddTemplate("Отчет.xls");
  h.AddTemplate("readme.txt");
  WriteFile(h.home / "nuv2xls.ini", "[Main]\n");
  h.context.Arguments = {"nuv2xls", "SRV", "-p3", "-d5", "-p7"};
  // The pass at 10:07:00 waits for 10:07:05, the next minute plus the 5-second delay. The run ends
  // at 10:07:03, before another pass can add lines.
  h.Run(Wall(2024, 3, 5, 10, 6, 50), Wall(2024, 3, 5, 10, 7, 3));
  const std::string templates = h.home / "Reports/Templates";
  const std::vector<std::string> expected = {
      "Считан Ini-файл: " + h.home / "nuv2xls.ini",
      "Загрузка шаблонов (\"" + templates + "\")",
      "Опер_m15.xls",
      "Шаблон \"Опер_m15.xls\", Период 15 мин, Сдвиг 0 мин",
      "Минимальный период: 15мин",
      "Отчет.xls",
      "Файл \"Отчет.xls\" не принят как шаблон: в имени нет \"_\" (имя шаблона: название без \"_\", \"_\", "
      "единица m, h или d, число, например Отчет_h1.xls)",
      "Задержка формирования отчетов: 5c",
      "Период хранения отчетов: 7дн",
      "Поиск устаревших отчетов…",
      "Устаревших отчетов не найдено",
      "Считываем классы ТС",
      "--------------",
      "При первом запуске формируем отчеты за прошедшие периоды…",
      "Загрузка данных для отчета \"Опер_m15.xls\"",
      "Отправка на почту...",
      "Отчет не требует отправки",  // one whole entry, no stray CR LF
      "Сформирован файл: " + h.home / "Reports/Опер_m15/20240305-09-45.xls",
      "Следующий запуск через: 5с ",
      "--------------",
  };
  EXPECT_EQ(h.host.Lines(), expected);
  EXPECT_EQ(h.link.ClassDataCalls, 50);
  EXPECT_EQ(h.context.StatusClasses.Count(), 1);
  // The mailer is handed the finished file even though the log says that this report needs no
  // sending.
  EXPECT_EQ(h.mailer.mailed, std::vector<std::string>{h.home / "Reports/Опер_m15/20240305-09-45.xls"});
}

// One name has no underscore and the other an unknown unit, so both are listed but neither becomes
// a template. The run would allow a whole day, and the single wait shows that the schedule ended
// by itself at the first pass.
TEST_F(ScheduleTest, NoTemplatesEndsTheSchedule) {
  h.AddTemplate("Отчет.xls");
  h.AddTemplate("Отчет_x1.xls");
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 6, 10, 0));
  EXPECT_TRUE(h.host.HasLine("Отчет.xls"));
  EXPECT_TRUE(h.host.HasLine("Отчет_x1.xls"));
  EXPECT_EQ(h.host.Lines().back(), "Отсутствуют файлы шаблонов");
  EXPECT_EQ(h.stop.timeouts.size(), 1u);
  EXPECT_TRUE(h.builder.calls.empty());
  // The builder is released once even when it was never asked for a report.
  EXPECT_EQ(h.builder.releases, 1);
}

// A missing folder and a plain file under the folder's name are reported with the same line, and
// both end the schedule.
TEST_F(ScheduleTest, MissingOrBrokenTemplateFolder) {
  std::filesystem::remove_all(h.home / "Reports/Templates");
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 6, 10, 0));
  EXPECT_EQ(h.host.Lines().back(), "Отсутствует каталог \"" + h.home / "Reports/Templates" + "\"");

  TScheduleHarness file;
  // The folder has to go first, or no file could take its name.
  std::filesystem::remove_all(file.home / "Reports/Templates");
  WriteFile(file.home / "Reports/Templates");
  file.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 6, 10, 0));
  EXPECT_EQ(file.host.Lines().back(), "Отсутствует каталог \"" + file.home / "Reports/Templates" + "\"");
  EXPECT_EQ(file.stop.timeouts.size(), 1u);
}

// Bad names and bad options cost one log line each and do not stop the good template. A period out
// of range is skipped, and an option that is negative or not a number counts as 0.
TEST_F(ScheduleTest, BadTemplateNamesAndOptions) {
  h.AddTemplate("Отчет_m0.xls");
  // The count itself fits in 32 bits but the period does not: 2147483647 days times 1440 is
  // 3092376451680 minutes, so the period must be worked out in 64 bits to be reported correctly.
  h.AddTemplate("Отчет_d2147483647.xls");
  h.AddTemplate("\xcf\xeb\xe0\xed_h1.xls");  // "План" in cp1251
  h.context.Arguments = {"nuv2xls", "SRV", "-dabc", "-p-5", "-p"};
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 0, 20));
  EXPECT_TRUE(h.host.HasLine("Шаблон \"Отчет_m0.xls\" пропущен: период 0 мин вне пределов от 1 до 2147483647 мин"));
  EXPECT_TRUE(h.host.HasLine(
      "Шаблон \"Отчет_d2147483647.xls\" пропущен: период 3092376451680 мин вне пределов от 1 до 2147483647 мин"))
      << h.host.Text();
  EXPECT_TRUE(h.host.HasLine("План_h1.xls"));
  EXPECT_TRUE(h.host.HasLine("Шаблон \"План_h1.xls\", Период 60 мин, Сдвиг 0 мин"));
  EXPECT_TRUE(h.host.HasLine("Параметр -dabc не является числом, принято 0"));
  EXPECT_TRUE(h.host.HasLine("Параметр -p-5 отрицателен, принято 0"));
  EXPECT_TRUE(h.host.HasLine("Параметр -p не является числом, принято 0"));
  EXPECT_TRUE(h.host.HasLine("Задержка формирования отчетов: 0c"));
  EXPECT_TRUE(h.host.HasLine("Период хранения отчетов: 0дн"));
  ASSERT_EQ(h.builder.calls.size(), 1u);
  // Paths keep the raw bytes of the name on disk, because a converted name would point to a
  // different file. Only the text for the log is converted to UTF-8.
  EXPECT_EQ(h.builder.calls[0].TemplateFile, h.home / "Reports/Templates/\xcf\xeb\xe0\xed_h1.xls");
  EXPECT_TRUE(std::filesystem::is_directory(h.home / "Reports/\xcf\xeb\xe0\xed_h1"));
  for (const std::string& line : h.host.Lines()) EXPECT_TRUE(IsValidUtf8(line)) << line;
}

// A failure to create the folder does not stop the attempt to build: the builder's own error is
// logged as well, and no file goes to the mailer.
TEST_F(ScheduleTest, ReportFolderThatCannotBeCreated) {
  h.AddTemplate("Опер_m15.xls");
  WriteFile(h.home / "Reports/Опер_m15");  // a file where the folder belongs
  h.builder.error = "EFCreateError: Cannot create file ()";
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 0, 20));
  EXPECT_TRUE(h.host.HasLine(" [ERR] Не удалось создать каталог \"" + h.home / "Reports/Опер_m15" + "\": File exists"))
      << h.host.Text();
  EXPECT_TRUE(h.host.HasLine(" [ERR] EFCreateError: Cannot create file ()"));
  EXPECT_TRUE(h.mailer.mailed.empty());
}

// Failures in reading the classes and in mailing are logged and do not end the pass or the
// schedule.
TEST_F(ScheduleTest, FailuresInsideAPassAreLinesAndTheScheduleGoesOn) {
  h.AddTemplate("А_m15.xls");
  h.AddTemplate("Б_m15.xls");
  WriteFile(h.home / "nuv2xls.ini", "[Main]\nPort=abc\n");
  h.mailer.fail = true;
  h.link.throwOnClassData = true;
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 16));
  EXPECT_TRUE(h.host.HasLine(" [ERR] Считывание классов ТС: Connection lost"));
  EXPECT_TRUE(h.host.HasLine(" [ERR] Отправка на почту: Port is not a number"));
  // Two templates times two passes gives four, so a failed mailing of the first report does not
  // keep the second from being built.
  EXPECT_EQ(h.builder.calls.size(), 4u);  // both first-pass reports, both at 10:15
  EXPECT_EQ(h.mailer.mailed.size(), 4u);
  EXPECT_TRUE(h.host.HasLine("Сформирован файл: " + h.home / "Reports/Б_m15/20240305-10-00.xls"));
}

// The key is seen at the second read, after the first pass has built its report and before a
// second wait begins. The run's end a day later plays no part.
TEST_F(ScheduleTest, KeyEndsTheScheduleAtTheNextWakeUp) {
  h.AddTemplate("Опер_m15.xls");
  h.keys.keyAtRead = 2;  // typed during the first wait
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 6, 10, 0));
  EXPECT_EQ(h.builder.calls.size(), 1u);
  EXPECT_EQ(h.stop.timeouts.size(), 1u);
  EXPECT_EQ(h.keys.reads, 2);
}

// Wait texts cut off fractions of a second and count hours past 24 instead of turning them into
// days.
TEST(ScheduleTimes, WaitTextAndBoundaries) {
  EXPECT_EQ(WaitText(0), "0с ");  // a pass that ran into the next boundary
  EXPECT_EQ(WaitText(999), "0с ");
  EXPECT_EQ(WaitText(59999), "59с ");
  EXPECT_EQ(WaitText(3600000), "1ч ");
  EXPECT_EQ(WaitText(25 * 3600000 + 61000), "25ч 1мин 1с ");
  // A time already on a boundary gives the following one, so a pass that wakes exactly on time
  // does not get the same boundary again.
  EXPECT_EQ(NextBoundary(Wall(2024, 3, 5, 10, 15), 60000), Wall(2024, 3, 5, 10, 16));
  EXPECT_EQ(NextBoundary(Wall(2024, 3, 5, 23, 59, 59, 999), kMSecsPerDay), Wall(2024, 3, 6));
  // 15:00 is a multiple of five hours counted from midnight, and 16:00 is not. Five hours do not
  // divide a day evenly, so a count running on across days would give other times.
  EXPECT_TRUE(IsDue(300, Wall(2024, 3, 5, 15, 0)));
  EXPECT_FALSE(IsDue(300, Wall(2024, 3, 5, 16, 0)));
  // 07:00 is 420 minutes after midnight, no multiple of 90, yet it is expected to be due. Plain
  // minutes modulo the period would fail here, while counting in whole hours (90 / 60 = 1) passes.
  EXPECT_TRUE(IsDue(90, Wall(2024, 3, 5, 7, 0)));
  // The expected days match the day of the month: 6 is a multiple of 2, 5 is not, and 14 is a
  // multiple of 7.
  EXPECT_TRUE(IsDue(2880, Wall(2024, 3, 6)));
  EXPECT_FALSE(IsDue(2880, Wall(2024, 3, 5)));
  EXPECT_TRUE(IsDue(10080, Wall(2024, 3, 14)));
  // Cutting off the fraction instead would read 10:14, and the report of that boundary would be
  // missed.
  EXPECT_TRUE(IsDue(15, Wall(2024, 3, 5, 10, 14, 59, 999) + 0.6 / kMSecsPerDay));  // rounds to 10:15
}

// Root passes permission checks through CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH: this thread gives them up from its effective set while
// it lives (they stay permitted, so they come back), and permissions bind.
class TFileCapabilitiesDropped {
 public:
  TFileCapabilitiesDropped() {
    // Version 3 of the interface passes 64 capability bits as two 32-bit structures, hence the
    // arrays of two. The header's zero pid means the calling thread.
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    // On failure dropped_ stays false, so the destructor does not write back sets that were never
    // read.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    // Both capability numbers are below 32, so their bits lie in the first structure.
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~TFileCapabilitiesDropped() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  bool Dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

TEST_F(ScheduleTest, UnreadableTemplateFolder) {
  TFileCapabilitiesDropped asUser;
  // An ordinary user is bound by permissions anyway, so giving up the capabilities is required for
  // root alone.
  ASSERT_TRUE(geteuid() != 0 || asUser.Dropped()) << "root could not give up its file capabilities";
  h.AddTemplate("Опер_m15.xls");
  // Taken away after the template is added, since creating a file in the folder needs access to
  // it.
  std::filesystem::permissions(h.home / "Reports/Templates", std::filesystem::perms::none);
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 6, 10, 0));
  // Given back before the checks, so that the folder can be read and removed again even if one of
  // them fails.
  std::filesystem::permissions(h.home / "Reports/Templates", std::filesystem::perms::owner_all);
  // Compares the beginning alone, because the reason that follows the colon is left open here.
  EXPECT_EQ(h.host.Lines().back().rfind("Нет доступа к каталогу \"" + h.home / "Reports/Templates" + "\": ", 0), 0u);
  EXPECT_TRUE(h.builder.calls.empty());
}

// The sweep goes by the file's creation time, not by the date in its name, which is long past.
// With -p1 the threshold at the first pass is the real today, so the file stays. After the
// simulated midnight it is the day after, and the file is deleted.
TEST_F(ScheduleTest, SweepAtTheFirstPassAndAtEachNewDate) {
  h.AddTemplate("Суточный_d1.xls");
  std::filesystem::create_directories(h.home / "Reports/Суточный_d1");
  WriteFile(h.home / "Reports/Суточный_d1/20240101.xls");  // created now
  h.context.Arguments.push_back("-p1");
  // Simulated time runs one day ahead of the file's creation: the first
  // pass's threshold (yesterday) keeps it, the next date's sweep deletes it.
  TSystemClock real;
  // The file system stamps the new file with real time, so the simulated dates have to be built
  // from the real clock.
  const TDateTime today = std::floor(real.NowLocal());
  h.Run(today + 1 + EncodeTime(23, 50, 0), today + 2 + EncodeTime(0, 0, 5));
  EXPECT_TRUE(h.host.HasLine("Устаревших отчетов не найдено")) << h.host.Text();
  EXPECT_TRUE(h.host.HasLine("       Удаляем \"" + h.home / "Reports/Суточный_d1/20240101.xls" + "\""));
  EXPECT_TRUE(h.host.HasLine("Удалено устаревших отчетов: 1"));
  EXPECT_FALSE(std::filesystem::exists(h.home / "Reports/Суточный_d1/20240101.xls"));
}

// A store that a writer holds at the first pass: the class load says so and
// is tried again at the next pass; the event log view is made anew from the
// catalogue then read.
TEST(ScheduleClasses, LoadThatFailsIsTriedAgainAtTheNextPass) {
  class TLockedOnceLink final : public TNullTelemetryLink {
   public:
    void BeginReportReads(TLinkHandle) override {
      // Fails the first batch alone, so the retry at the next pass succeeds.
      if (++batches == 1) throw ETelemetryError("Cannot read the telemetry store \"s.db\": locked by a writer");
    }
    TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int, const uint16_t* address) override {
      // One class number out of those asked for has data, and null stands for a class that does
      // not exist.
      if (address[2] != 3) return nullptr;
      // Static, because the block holds a pointer to this text that is read after the call has
      // returned.
      static const char text[] = "ClassName=Выключатели\r\nClassNumber=3";
      auto* block = static_cast<TClassDataBlock*>(std::malloc(sizeof(TClassDataBlock)));
      block->Texts[0] = text;
      return block;
    }
    // Pairs with the malloc above. It frees the block alone, as the text is static.
    void rlkFreeMemory(void* memory) override { std::free(memory); }
    int batches = 0;
  } link;
  TScheduleHarness h;
  // The link is declared before the harness, so it outlives the context that points to it.
  h.context.Link = &link;
  h.AddTemplate("А_m15.xls");
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 16));
  EXPECT_TRUE(
      h.host.HasLine(" [ERR] Считывание классов ТС: Cannot read the telemetry store \"s.db\": locked by a writer"));
  EXPECT_TRUE(h.host.HasLine("Классы ТС будут считаны повторно при следующем проходе"));
  EXPECT_EQ(link.batches, 2);  // once more at 10:15, then never again
  // One class was read and the count is 2, with that class at index 1, so index 0 is an entry that
  // did not come from the link.
  ASSERT_EQ(h.context.StatusClasses.Count(), 2);
  EXPECT_EQ(h.context.StatusClasses.Name(1), "Выключатели");
  EXPECT_EQ(h.builder.resets, 2);  // at the start, and for the catalogue read late
}
