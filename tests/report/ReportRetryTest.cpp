// Failed periods built again at later passes, over simulated hours with the
// real builder and store: a store locked by a writer across midnight, a
// damaged template put right; and a failure that never passes given up
// after its bound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "RealBuilderTask.h"
#include "ReportStore.h"
#include "support/ScheduleHarness.h"
#include "task/CatchUp.h"
#include "task/FailedPeriods.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

// The simulated wait, then what the test does at the new simulated instant.
class THookedStopWait final : public TStopWait {
 public:
  THookedStopWait(TSimulatedStopWait& inner, TSimulatedClock& clock, std::function<void(int64_t)> hook)
      : inner_(inner), clock_(clock), hook_(std::move(hook)) {}
  TWaitResult Wait(int64_t timeoutMs) override {
    const TWaitResult result = inner_.Wait(timeoutMs);
    hook_(clock_.now);
    return result;
  }

 private:
  TSimulatedStopWait& inner_;
  TSimulatedClock& clock_;
  std::function<void(int64_t)> hook_;
};

// Another connection holding the store under BEGIN EXCLUSIVE.
class TStoreLock {
 public:
  explicit TStoreLock(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
  ~TStoreLock() {
    Release();
    sqlite3_close(db_);
  }
  void Take() {
    if (!held_) held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    EXPECT_TRUE(held_);
  }
  void Release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

size_t CountLines(const TRecordingHost& host, const std::string& start) {
  const std::vector<std::string> lines = host.Lines();
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

}  // namespace

TEST(ReportRetry, PeriodsFailedUnderALockedStoreAreBuiltOnceItIsFree) {
  TTimeZone zone("UTC");
  TReportHome home;
  TReportStore store(home / "store.db", false);
  const std::string templates = home / "Reports/Templates/";
  fs::create_directories(templates);
  fs::copy_file(FixtureTemplates() + "/Час_h1.xls", templates + "Сутки_d1.xls");
  fs::copy_file(ExampleTemplates() + "/Опер_m15.xls", templates + "Опер_m15.xls");
  // A damaged template: its period waits until the file is put right.
  std::ifstream hourly(FixtureTemplates() + "/Час_h1.xls", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(hourly), {});
  std::ofstream(templates + "Обрез_h1.xls", std::ios::binary) << bytes.substr(0, 3000);

  TRealBuilderTask task(store.Link(), store.Handle(), home.Path().string());
  const TDateTime midnight = StoreDay() + 1;
  const int64_t lockFrom = InstantOf(midnight - 1 / 1440.0), lockTo = InstantOf(midnight + 20 / 1440.0);
  const int64_t repairAt = InstantOf(midnight + 40 / 1440.0);
  TStoreLock lock(home / "store.db");
  bool repaired = false;
  THookedStopWait wait(task.stop, task.clock, [&](int64_t now) {
    if (now >= lockFrom && now < lockTo)
      lock.Take();
    else
      lock.Release();
    if (now >= repairAt && !repaired) {
      std::ofstream(templates + "Обрез_h1.xls", std::ios::binary | std::ios::trunc) << bytes;
      repaired = true;
    }
  });
  task.clock.now = InstantOf(midnight - 30 / 1440.0 - 10 / 86400.0);
  task.stop.endMs = InstantOf(midnight + 50 / 1440.0);
  TReportSchedule(task.context).Run(wait);

  const std::string reports = home / "Reports/";
  const std::string day = FormatDateTime("yyyymmdd", StoreDay()), next = FormatDateTime("yyyymmdd", midnight);
  // Every period of the run has its report: none lost to the lock.
  std::vector<std::string> expected = {"Сутки_d1/" + day + ".xls"};
  for (const char* quarter : {"-23-15", "-23-30", "-23-45"}) expected.push_back("Опер_m15/" + day + quarter + ".xls");
  for (const char* quarter : {"-00-00", "-00-15", "-00-30"}) expected.push_back("Опер_m15/" + next + quarter + ".xls");
  for (const std::string& hour : {day + "-22", day + "-23"}) expected.push_back("Обрез_h1/" + hour + ".xls");
  const std::string log = task.host.Text();
  for (const std::string& file : expected) EXPECT_TRUE(fs::exists(reports + file)) << file << "\n" << log;

  // The failures under the lock, each with what comes next; the tries logged.
  EXPECT_GE(CountLines(task.host, " [ERR] ETelemetryError: Cannot read the telemetry store"), 3u) << log;
  // What comes next is a warning (priority 4 in the journal).
  const std::vector<std::string>& messages = task.host.messages;
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "w: Отчет будет сформирован повторно в 00:01 (попытки до " +
                          FormatDateTime("dd.mm.yyyy", midnight + 1) + " 00:00)"),
            messages.end())
      << log;
  EXPECT_TRUE(task.host.HasLine("Повторное формирование отчета \"" + reports + "Сутки_d1/" + day + ".xls\", попытка 2"))
      << log;
  EXPECT_TRUE(task.host.HasLine("Сформирован файл: " + reports + "Сутки_d1/" + day + ".xls")) << log;
  // The damaged template is not tried again until it has changed, then once.
  EXPECT_TRUE(task.host.HasLine("Отчет будет сформирован повторно после изменения шаблона \"Обрез_h1.xls\" (до " +
                                FormatDateTime("dd.mm.yyyy", midnight) + " 23:30)"))
      << log;
  EXPECT_EQ(CountLines(task.host, "Повторное формирование отчета \"" + reports + "Обрез_h1/"), 2u) << log;
  EXPECT_EQ(CountLines(task.host, " [ERR] EOle2Error"), 2u) << log;
  // The retries wait while a due report has just failed for the same cause.
  EXPECT_EQ(CountLines(task.host, " [ERR] Отчет"), 0u) << log;
}

namespace {

// A build that fails for a passing cause until a simulated instant (for
// ever by default), taking buildMs of simulated time.
class TPassingFailureBuilder final : public TReportBuilderService {
 public:
  explicit TPassingFailureBuilder(TSimulatedClock& clock) : clock_(clock) {}
  std::string BuildReport(const std::string& reportFile, const std::string&, int, TDateTime) override {
    files.push_back(reportFile);
    failing_ = clock_.now < failUntilMs;
    if (!failing_) built.push_back({reportFile, clock_.now});
    clock_.now += buildMs;
    return failing_ ? "ETelemetryError: База телеметрии не ответила за 30 с ()" : "";
  }
  TBuildFailure LastFailure() const override { return failing_ ? TBuildFailure::Passing : TBuildFailure::None; }
  std::vector<std::string> files;
  std::vector<std::pair<std::string, int64_t>> built;  // report file, instant
  int64_t failUntilMs = INT64_MAX;
  int64_t buildMs = 0;

 private:
  TSimulatedClock& clock_;
  bool failing_ = false;
};

}  // namespace

// A daily template whose store never answers: the task wakes for the tries
// (not only at midnight), pauses longer after each, and gives the period up
// after a day with one line.
TEST(ReportRetry, AFailureThatNeverPassesIsGivenUpAfterADay) {
  TTimeZone zone("UTC");
  TScheduleHarness h;
  TPassingFailureBuilder builder(h.clock);
  h.context.Builder = &builder;
  h.AddTemplate("Сутки_d1.xls");
  h.Run(Wall(2027, 1, 1, 23, 59, 50), Wall(2027, 1, 3, 0, 30));
  const std::string file = h.home / "Reports/Сутки_d1/20270101.xls";
  const std::vector<std::string> lines = h.host.Lines();
  std::vector<std::string> tries;
  for (const std::string& line : lines)
    if (line.rfind("Повторное формирование отчета \"" + file + "\"", 0) == 0) tries.push_back(line);
  // Pauses of 1, 2, 4, 8 and then 15 minutes over 24 hours.
  ASSERT_GE(tries.size(), 90u) << h.host.Text();
  EXPECT_LE(tries.size(), 100u);
  EXPECT_EQ(tries.front(), "Повторное формирование отчета \"" + file + "\", попытка 2");
  EXPECT_EQ(CountLines(h.host, " [ERR] Отчет \"" + file +
                                   "\" не сформирован: попытки прекращены через 24 ч после "
                                   "первой неудачи (попыток: "),
            1u)
      << h.host.Text();
  // Built at midnight, then tried again through the day; the next midnight's
  // period is a period of its own.
  EXPECT_EQ(std::count(builder.files.begin(), builder.files.end(), file), static_cast<long>(tries.size()) + 1);
  EXPECT_EQ(builder.files.back(), h.home / "Reports/Сутки_d1/20270102.xls") << h.host.Text();
}

// After ten minutes of failures, with builds of 25 s: the report due at a
// boundary is built first and the tries stop once the next boundary is
// reached, so no due report waits behind the backlog (at most behind the
// one try that ran into its boundary); the backlog is built over the
// following passes.
TEST(ReportRetry, TriesGiveWayToTheNextBoundary) {
  TTimeZone zone("UTC");
  TScheduleHarness h;
  TPassingFailureBuilder builder(h.clock);
  builder.buildMs = 25000;
  builder.failUntilMs = InstantOf(Wall(2027, 1, 1, 10, 10));
  h.context.Builder = &builder;
  h.AddTemplate("Опер_m1.xls");
  h.Run(Wall(2027, 1, 1, 9, 59, 50), Wall(2027, 1, 1, 10, 40));
  const std::string folder = h.home / "Reports/Опер_m1/";
  std::map<std::string, int64_t> builtAt(builder.built.begin(), builder.built.end());
  for (int minute = 0; minute < 39; ++minute) {
    const TDateTime start = Wall(2027, 1, 1, 9, 59) + minute / 1440.0;
    const std::string file = folder + FormatDateTime("yyyymmdd-hh-nn", start) + ".xls";
    ASSERT_TRUE(builtAt.count(file)) << file << "\n" << h.host.Text();
    // Due after the failures: built at its boundary, or after the one try
    // that ran into it.
    const int64_t due = InstantOf(start + 1 / 1440.0);
    if (start >= Wall(2027, 1, 1, 10, 9)) {
      EXPECT_GE(builtAt[file], due) << file;
      EXPECT_LE(builtAt[file], due + builder.buildMs) << file;
    }
  }
}

// A restart with catch-up fills the gaps that failed builds left, not only
// the periods after the newest report.
TEST(ReportRetry, CatchUpFillsGapsBetweenReports) {
  TTimeZone zone("UTC");
  const TTemplate hourly{60, 0, "Час_h1.xls"};
  const TCatchUpPlan plan = PlanCatchUp(
      hourly, Wall(2024, 3, 6, 2), {"20240305-20.xls", "20240305-23.xls", "20240306-00.xls", "20240306-02.xls"}, 10, 0);
  EXPECT_EQ(plan.ReportTimes, (std::vector<TDateTime>{Wall(2024, 3, 5, 21), Wall(2024, 3, 5, 22), Wall(2024, 3, 6, 1),
                                                      Wall(2024, 3, 6, 2)}));
  EXPECT_FALSE(plan.CutByCount);
}
