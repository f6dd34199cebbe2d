// A PostgreSQL server that goes down in the middle of a report, under the
// task's schedule over a simulated clock: that report fails with one line and
// the report that was there is kept; a pass while the server is down fails the
// same way; once the server is back, the next pass connects again and builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <signal.h>
#include <unistd.h>
#include <chrono>

#include "RealBuilderTask.h"
#include "ReportPgStore.h"
#include "ReportStore.h"
#include "report/ReportBuilder.h"
#include "telemetry/PgTelemetryLink.h"
#include "telemetry/TelemetrySetting.h"
#include "xls/XLSFile.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

// The real link, which halts the server at one read of one report and
// resumes it as another report begins.
class THaltingLink final : public TPgTelemetryLink {
 public:
  THaltingLink(const std::string& setting, TOwnPgServer& server)
      : TPgTelemetryLink(*PostgresConnectionText(setting)), server_(server) {}

  int HaltInReport = 0, HaltAtRead = 0, ResumeAtReport = 0;
  int Reports = 0, Reads = 0;

  void BeginReportReads(TLinkHandle h) override {
    ++Reports;
    Reads = 0;
    if (Reports == ResumeAtReport) server_.Resume();
    TPgTelemetryLink::BeginReportReads(h);
  }
  float rlkAnalog(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p, const char* t, uint16_t x) override {
    Tick();
    return TPgTelemetryLink::rlkAnalog(h, c, r, p, t, x);
  }
  int rlkAccumFull(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* rec, const char* t) override {
    Tick();
    return TPgTelemetryLink::rlkAccumFull(h, c, r, p, rec, t);
  }
  int16_t rlkStatus(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p) override {
    Tick();
    return TPgTelemetryLink::rlkStatus(h, c, r, p);
  }
  void ReadArchiveSeries(TLinkHandle h, TSeriesValue what, uint16_t c, uint16_t r, uint16_t p, uint16_t x,
                         const char* const* texts, int count, float* out) override {
    Tick();
    TPgTelemetryLink::ReadArchiveSeries(h, what, c, r, p, x, texts, count, out);
  }

 private:
  void Tick() {
    if (Reports == HaltInReport && ++Reads == HaltAtRead) server_.Halt();
  }
  TOwnPgServer& server_;
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReportPgFault, AServerLostInAReportFailsItKeepsTheOldFileAndALaterPassBuilds) {
  TReportHome home;
  TReportStore sqlite(home / "store.db", false);
  TOwnPgServer server;
  TPgStoreCopy copy(server.Setting(), home / "store.db", "SRV");
  THaltingLink link(server.Setting(), server);
  const TLinkHandle handle = link.rlkConnect(".", "SRV", 0, 0, 0);
  ASSERT_NE(handle, 0) << link.ConnectError();

  const std::string templ = home / "Reports/Templates/Опер_m15.xls";
  fs::create_directories(home / "Reports/Templates");
  fs::copy_file(ExampleTemplates() + "/Опер_m15.xls", templ);
  const std::string folder = home / "Reports/Опер_m15";
  fs::create_directories(folder);
  // What the embedded store gives for each quarter: the reference bytes.
  TRecordingHost quiet;
  TReportBuilder reference(sqlite.Link(), sqlite.Handle(), quiet, [] { return std::make_unique<TXLSFile>(); });
  const TDateTime start = StoreDay() + 10 / 24.0;
  auto expected = [&](int quarter) {
    const std::string file = home / ("expected" + std::to_string(quarter) + ".xls");
    EXPECT_EQ(reference.BuildReport(file, templ, 15, start + (quarter - 1) * 15 / kMinutesPerDay), "");
    return Bytes(file);
  };
  // The report of 09:45 from an earlier run; the restarted task builds it again at 10:00.
  const std::string kept = folder + "/20240305-09-45.xls";
  ASSERT_EQ(reference.BuildReport(kept, templ, 15, start - 15 / kMinutesPerDay), "");
  const std::string keptBytes = Bytes(kept);

  TRealBuilderTask task(link, handle, home.Path().string());
  // The first batch of reads is the status class load of the first pass. The
  // template reads 12 links: the server goes at the sixth read of the first
  // report and is back when the third begins: the first report and its
  // first retry fail, the second retry builds it.
  link.HaltInReport = 2;
  link.HaltAtRead = 6;
  link.ResumeAtReport = 4;
  task.Run(start - 10 / kSecondsPerDay, start + 45 / kMinutesPerDay + 30 / kSecondsPerDay);
  EXPECT_EQ(link.Reports, 1 + 6);

  // Each report's lines, from its loading line to the next one.
  std::vector<std::vector<std::string>> reports;
  for (const std::string& line : task.host.Lines()) {
    if (line.rfind("Загрузка данных для отчета", 0) == 0)
      reports.emplace_back();
    else if (!reports.empty() && line.rfind("----", 0) != 0)
      reports.back().push_back(line);
  }
  ASSERT_EQ(reports.size(), 6u) << task.host.Text();
  for (int failed : {0, 1}) {
    int errors = 0;
    for (const std::string& line : reports[failed]) {
      if (line.find("[ERR]") == std::string::npos) continue;
      ++errors;
      EXPECT_NE(line.find("Нет связи с базой телеметрии"), std::string::npos) << line;
    }
    EXPECT_EQ(errors, 1) << task.host.Text();
  }
  auto has = [&](int report, const std::string& line) {
    return std::find(reports[report].begin(), reports[report].end(), line) != reports[report].end();
  };
  EXPECT_TRUE(has(1, "Повторное формирование отчета \"" + kept + "\", попытка 3")) << task.host.Text();
  EXPECT_TRUE(has(2, "Сформирован файл: " + kept)) << task.host.Text();
  EXPECT_TRUE(has(3, "Сформирован файл: " + folder + "/20240305-10-00.xls")) << task.host.Text();
  EXPECT_TRUE(has(4, "Сформирован файл: " + folder + "/20240305-10-15.xls")) << task.host.Text();
  EXPECT_TRUE(has(5, "Сформирован файл: " + folder + "/20240305-10-30.xls")) << task.host.Text();

  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"20240305-09-45.xls", "20240305-10-00.xls", "20240305-10-15.xls",
                                          "20240305-10-30.xls"}));
  EXPECT_TRUE(Bytes(kept) == keptBytes) << "the report built again differs";
  EXPECT_TRUE(Bytes(folder + "/20240305-10-00.xls") == expected(1));
  EXPECT_TRUE(Bytes(folder + "/20240305-10-15.xls") == expected(2));
  EXPECT_TRUE(Bytes(folder + "/20240305-10-30.xls") == expected(3));
  link.rlkDisconnect(handle);
}

// A backend stopped (SIGSTOP) between reports: the next report's first
// statement takes the time-out, the link opens a new session and the report
// is built, with a warning of the stall before its success line. A small
// statement time-out keeps the wait short.
TEST(ReportPgFault, AStalledSessionIsOpenedAgainWithAWarning) {
  TReportHome home;
  TReportStore sqlite(home / "store.db", false);
  const std::string setting = SharedPgSetting();
  ASSERT_FALSE(setting.empty()) << "the test server is not running";
  const std::string server = "stall" + std::to_string(::getpid());
  TPgStoreCopy copy(setting, home / "store.db", server);
  const std::string application = "nuv2xls-stall-" + std::to_string(::getpid());
  setenv("PGOPTIONS", "-c statement_timeout=400", 1);
  setenv("PGAPPNAME", application.c_str(), 1);
  TPgTelemetryLink link(*PostgresConnectionText(setting));
  const TLinkHandle handle = link.rlkConnect(".", server.c_str(), 0, 0, 0);
  unsetenv("PGOPTIONS");
  unsetenv("PGAPPNAME");
  ASSERT_NE(handle, 0) << link.ConnectError();

  TPgConnection watcher;
  ASSERT_TRUE(watcher.Open({"dbname"}, {*PostgresConnectionText(setting)})) << watcher.Error();
  const char* name = application.c_str();
  const TPgResult backends = watcher.Exec("SELECT pid FROM pg_stat_activity WHERE application_name = $1", {name});
  ASSERT_EQ(backends.Rows(), 1);
  const pid_t backend = static_cast<pid_t>(backends.Int(0, 0));
  ASSERT_EQ(::kill(backend, SIGSTOP), 0);

  const std::string templ = home / "Час_h1.xls";
  fs::copy_file(FixtureTemplates() + "/Час_h1.xls", templ);
  TRecordingHost host;
  TReportBuilder builder(link, handle, host, [] { return std::make_unique<TXLSFile>(); });
  const auto started = std::chrono::steady_clock::now();
  const std::string error = builder.BuildReport(home / "report.xls", templ, 60, StoreDay() + 10 / 24.0);
  const auto took = std::chrono::steady_clock::now() - started;
  ::kill(backend, SIGCONT);
  watcher.Exec(("SELECT pg_terminate_backend(" + std::to_string(backend) + ")").c_str());

  EXPECT_EQ(error, "");
  // The client's deadline: the statement time-out and as long again, at least 1 s.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(8));
  const std::vector<std::string> expected = {"w: База телеметрии не ответила за 1 с, сеанс с ней открыт заново",
                                             "d: Выполнено без ошибок"};
  std::vector<std::string> lines;
  for (const std::string& m : host.messages)
    if (m.rfind("w: ", 0) == 0 || m == "d: Выполнено без ошибок") lines.push_back(m);
  EXPECT_EQ(lines, expected) << host.Text();
  link.rlkDisconnect(handle);
}

}  // namespace
