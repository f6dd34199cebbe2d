// The schedule under real conditions: slow passes, a suspended machine,
// clashing or hostile template names, leftovers of interrupted saves,
// unusable folders and out-of-range periods and delays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Encoding.h"
#include "support/ScheduleHarness.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

// zone is declared before h, so UTC is in force when the harness is built and until it is
// destroyed.
class ScheduleRobustnessTest : public ::testing::Test {
 protected:
  TTimeZone zone{"UTC"};
  TScheduleHarness h;
};

// Returns the id of a process that has ended. The child leaves by _exit so that it runs none of
// the test program's exit handlers, and waitpid reaps it, since an unreaped child would still
// count as an existing process.
pid_t DeadProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

// Four reports of 35 s start at 00:00:00, 00:00:35, 00:01:10 and 00:01:45. The hourly and daily
// ones are still due because they are judged by the time of the pass, midnight, not by the clock
// when their turn comes.
TEST_F(ScheduleRobustnessTest, SlowPassJudgesEveryTemplateAtOneTime) {
  for (const char* t : {"А_m15.xls", "Б_m15.xls", "В_h1.xls", "Г_d1.xls"}) h.AddTemplate(t);
  h.builder.buildMs = 35000;  // the midnight pass reaches the third template at 00:01:10
  h.Run(Wall(2024, 3, 5, 23, 50), Wall(2024, 3, 6, 0, 10));
  EXPECT_EQ(h.Reports(),
            (std::vector<std::string>{"А_m15/20240305-23-30.xls", "Б_m15/20240305-23-30.xls", "В_h1/20240305-22.xls",
                                      "Г_d1/20240304.xls", "А_m15/20240305-23-45.xls", "Б_m15/20240305-23-45.xls",
                                      "В_h1/20240305-23.xls", "Г_d1/20240305.xls"}))
      << h.host.Text();
}

// The midnight pass ends at 00:01:20, so the 00:01 boundary starts 20 s late. It must be neither
// dropped nor merged with the next one: the list has one report for each minute from 23:57 to
// 00:04.
TEST_F(ScheduleRobustnessTest, PassLongerThanTheStepRunsEveryBoundaryInOrder) {
  h.AddTemplate("Мин_m1.xls");
  h.AddTemplate("Час_h1.xls");
  h.builder.buildMs = 40000;  // two reports at 00:00 take 80 s: the 00:01 boundary passes meanwhile
  h.Run(Wall(2024, 3, 5, 23, 57, 50), Wall(2024, 3, 6, 0, 5, 30));
  std::vector<std::string> minutes;
  for (const auto& r : h.Reports())
    if (r.rfind("Мин_m1/", 0) == 0) minutes.push_back(r);
  EXPECT_EQ(minutes, (std::vector<std::string>{"Мин_m1/20240305-23-57.xls", "Мин_m1/20240305-23-58.xls",
                                               "Мин_m1/20240305-23-59.xls", "Мин_m1/20240306-00-00.xls",
                                               "Мин_m1/20240306-00-01.xls", "Мин_m1/20240306-00-02.xls",
                                               "Мин_m1/20240306-00-03.xls", "Мин_m1/20240306-00-04.xls"}))
      << h.host.Text();
  EXPECT_TRUE(h.host.HasLine("Сформирован файл: " + h.home / "Reports/Час_h1/20240305-23.xls"));
  // A boundary run late covers its own period: the report time is its start.
  for (const auto& c : h.builder.calls) {
    if (c.ReportFile.find("20240306-00-00") != std::string::npos) {
      EXPECT_EQ(c.ReportTime, Wall(2024, 3, 6, 0, 0));
    }
  }
  // Logged when the next boundary has already passed: the wait is zero, not negative.
  EXPECT_TRUE(h.host.HasLine("Следующий запуск через: 0с "));
}

TEST_F(ScheduleRobustnessTest, WakeUpAfterASleepRunsTheLastDayOfBoundaries) {
  h.AddTemplate("Опер_m15.xls");
  h.stop.sleepAtWait = 2;  // the machine sleeps two days through the wait after the first pass
  h.stop.sleepMs = 2 * kMSecsPerDay;
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 7, 10, 5));
  EXPECT_TRUE(
      h.host.HasLine("Пропущены запуски с 05.03.2024 10:01 по 06.03.2024 10:01: больше суток назад, "
                     "отчеты за эти периоды не формируются"))
      << h.host.Text();
  const std::vector<std::string> reports = h.Reports();
  // One report comes from the first pass. The other 96 are the quarter hours of one day, from 6
  // March 10:00 to 7 March 09:45; the quarters of the day before that are given up.
  ASSERT_EQ(reports.size(), 1u + 96u);
  EXPECT_EQ(reports[0], "Опер_m15/20240305-09-45.xls");
  EXPECT_EQ(reports[1], "Опер_m15/20240306-10-00.xls");
  EXPECT_EQ(reports.back(), "Опер_m15/20240307-09-45.xls");
  // The zero-padded names sort by time as plain strings, so strict order also rules out
  // duplicates.
  for (size_t i = 2; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
}

// X_m5.xls and X_m5.xlsx would both write to the folder X_m5, so the second is skipped with a
// message. The report keeps the template's format but with a lower-case extension: XLSM gives
// .xlsm.
TEST_F(ScheduleRobustnessTest, ATemplateInBothFormatsIsBuiltOnceAndReportsKeepTheirFormat) {
  for (const char* t : {"X_m5.xls", "X_m5.xlsx", "Y_m5.XLSM", "Z_m5.xlsx"}) h.AddTemplate(t);
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 0, 20));
  EXPECT_EQ(h.Reports(), (std::vector<std::string>{"X_m5/20240305-09-55.xls", "Y_m5/20240305-09-55.xlsm",
                                                   "Z_m5/20240305-09-55.xlsx"}))
      << h.host.Text();
  EXPECT_TRUE(
      h.host.HasLine("Шаблон \"X_m5.xlsx\" пропущен: его каталог отчетов совпадает с каталогом шаблона "
                     "\"X_m5.xls\" (имена отличаются только расширением)"))
      << h.host.Text();
}

// Upper-case spellings win here although Опер_m15.xls is added before ОПЕР_m15.xls, so the order
// of adding does not decide. Letter case is ignored for Cyrillic as well as Latin, and both the
// extension and the base name can cause the clash.
TEST_F(ScheduleRobustnessTest, NamesDifferingOnlyInLetterCaseShareNoFolder) {
  for (const char* t : {"X_m5.XLS", "X_m5.xls", "x_m5.xls", "Опер_m15.xls", "ОПЕР_m15.xls"}) h.AddTemplate(t);
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 0, 20));
  EXPECT_EQ(h.Reports(), (std::vector<std::string>{"X_m5/20240305-09-55.xls", "ОПЕР_m15/20240305-09-45.xls"}))
      << h.host.Text();
  const std::string clash = "\" пропущен: его каталог отчетов совпадает с каталогом шаблона \"";
  EXPECT_TRUE(h.host.HasLine("Шаблон \"X_m5.xls" + clash + "X_m5.XLS\" (имена отличаются только регистром букв)"));
  EXPECT_TRUE(h.host.HasLine("Шаблон \"x_m5.xls" + clash + "X_m5.XLS\" (имена отличаются только регистром букв)"));
  EXPECT_TRUE(
      h.host.HasLine("Шаблон \"Опер_m15.xls" + clash + "ОПЕР_m15.xls\" (имена отличаются только регистром букв)"));
  EXPECT_EQ(h.context.Templates.size(), 2u);
}

// A leftover is recognised by .tmp and a process id after the report name. It is removed only if
// that process is gone, as a live one may still be saving. The suffix tmpx holds no id, so that
// file is left alone.
TEST_F(ScheduleRobustnessTest, LeftoversOfInterruptedSavesAreRemovedAtTheFirstPass) {
  h.AddTemplate("Опер_m15.xls");
  const std::string folder = h.home / "Reports/Опер_m15/";
  std::filesystem::create_directories(folder);
  const std::string gone1 = folder + "20240305-09-30.xls.tmp" + std::to_string(DeadProcess());
  const std::string gone2 = folder + "20240305-09-15.XLS.tmp" + std::to_string(DeadProcess());
  const std::string own = folder + "20240305-09-00.xls.tmp" + std::to_string(::getpid());
  const std::string alive = folder + "20240305-08-45.xls.tmp1";  // init runs
  const std::string other = folder + "notes.xls.tmpx";
  const std::string report = folder + "20240305-08-30.xls";
  for (const std::string& f : {gone1, gone2, own, alive, other, report}) WriteFile(f);
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 0, 20));
  EXPECT_TRUE(h.host.HasLine("Удалено временных файлов прерванных сохранений: 2")) << h.host.Text();
  EXPECT_FALSE(std::filesystem::exists(gone1));
  EXPECT_FALSE(std::filesystem::exists(gone2));
  for (const std::string& f : {own, alive, other, report}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_EQ(h.builder.calls.size(), 1u);
}

TEST_F(ScheduleRobustnessTest, TemplatesFolderReadableButNotSearchable) {
  // Permissions do not bind root: the run happens in a child without them.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group is dropped first, because after setuid the process would no longer have the right
    // to change it. Exit code 3 makes the parent's status check fail if either call is refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    std::string result;
    {
      // Created after the privileges are dropped, so its folders belong to the unprivileged user.
      // The enclosing block destroys it before _exit, which runs no destructors and so leaves the
      // fixture's own h to the parent.
      TScheduleHarness child;
      child.AddTemplate("Опер_m15.xls");
      ::chmod((child.home / "Reports/Templates").c_str(), 0444);
      // Mode 0444 lets the names be listed but nothing inside be opened or examined. Although the
      // run is given a whole day, its last log line is the access error. Mode 0755 is restored
      // afterwards so that the folder can be cleaned up.
      child.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 6, 10, 0));
      ::chmod((child.home / "Reports/Templates").c_str(), 0755);
      // Three parts separated by newlines: the last log line, the folder and the number of reports
      // built. The parent needs the folder because the child's temporary path is unknown to it.
      result = child.host.Lines().back() + "\n" + (child.home / "Reports/Templates") + "\n" +
               std::to_string(child.builder.calls.size());
    }
    (void)!::write(fds[1], result.data(), result.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  // Reads until end of file, which comes only because the parent has closed its own write end.
  // Reading before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // If there is no newline at all, first + 1 wraps round to 0 and the second search fails too, so
  // checking second covers both.
  const size_t first = result.find('\n'), second = result.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos) << result;
  const std::string folder = result.substr(first + 1, second - first - 1);
  EXPECT_EQ(result.substr(0, first), "Нет доступа к каталогу \"" + folder + "\": Permission denied");
  EXPECT_EQ(result.substr(second + 1), "0");
}

TEST_F(ScheduleRobustnessTest, ControlCharactersInNamesAreShownEscaped) {
  // The name holds a line feed, an escape character and U+0085, a control character that takes two
  // bytes in UTF-8. Unescaped, the line feed would let the rest of the name pass for a log entry
  // of its own.
  h.AddTemplate("Опер\n [ERR] ложь\x1b[31m\xc2\x85_m15.xls");
  h.Run(Wall(2024, 3, 5, 10, 0), Wall(2024, 3, 5, 10, 0, 20));
  const std::string shown = "Опер\\n [ERR] ложь\\x1b[31m\\u0085_m15.xls";
  EXPECT_TRUE(h.host.HasLine(shown)) << h.host.Text();
  EXPECT_TRUE(h.host.HasLine("Шаблон \"" + shown + "\", Период 15 мин, Сдвиг 0 мин"));
  EXPECT_TRUE(h.host.HasLine("Загрузка данных для отчета \"" + shown + "\""));
  for (const std::string& line : h.host.Lines()) {
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
    // Searches for the whole pair, because the byte 85 alone is also part of ordinary letters such
    // as the Cyrillic х (d1 85).
    EXPECT_EQ(line.find("\xc2\x85"), std::string::npos) << line;
  }
  ASSERT_EQ(h.builder.calls.size(), 1u);  // the file itself is used under its own name
  EXPECT_EQ(h.builder.calls[0].TemplateFile, h.home / "Reports/Templates/Опер\n [ERR] ложь\x1b[31m\xc2\x85_m15.xls");
}

// A period that is too long removes the template, but a bad shift or delay is only replaced.
// Y_d1000000 is 1000000 * 1440 = 1440000000 minutes, which still fits in an int, so the calendar
// is what rules it out.
TEST_F(ScheduleRobustnessTest, PeriodsAndDelaysBeyondTheCalendarAreRefused) {
  h.AddTemplate("X_m2147483647.xls");
  h.AddTemplate("Y_d1000000.xls");
  h.AddTemplate("Z_m15.xls");
  h.AddTemplate("Смена_h12_s30.xls");  // shift 30 h, period 12 h
  h.context.Arguments = {"nuv2xls", "SRV", "-d2147483647"};
  h.Run(Wall(2024, 3, 5, 10, 7), Wall(2024, 3, 5, 10, 7, 20));
  const std::string beyond = " мин выводит время отчета за пределы календаря";
  EXPECT_TRUE(h.host.HasLine("Шаблон \"X_m2147483647.xls\" пропущен: период 2147483647" + beyond)) << h.host.Text();
  EXPECT_TRUE(h.host.HasLine("Шаблон \"Y_d1000000.xls\" пропущен: период 1440000000" + beyond));
  // A delay over the limit becomes 0; it is not cut down to 86400.
  EXPECT_TRUE(h.host.HasLine("Параметр -d2147483647 больше 86400 с, принято 0"));
  EXPECT_TRUE(h.host.HasLine("Задержка формирования отчетов: 0c"));
  // The shift is reduced by whole periods: 1800 - 2 * 720 = 360 minutes.
  EXPECT_TRUE(
      h.host.HasLine("Шаблон \"Смена_h12_s30.xls\": сдвиг 1800 мин не меньше периода 720 мин, "
                     "принят сдвиг 360 мин"));
  EXPECT_TRUE(h.host.HasLine("Шаблон \"Смена_h12_s30.xls\", Период 720 мин, Сдвиг 360 мин"));
  // With a shift of 6 h the 12-hour periods start at 06:00 and 18:00. At 10:07 the last finished
  // one began on 4 March at 18:00, hence 20240304-18.
  EXPECT_EQ(h.Reports(), (std::vector<std::string>{"Z_m15/20240305-09-45.xls", "Смена_h12_s30/20240304-18.xls"}));
}
