// The schedule's own cost with 500 templates: one pass with nothing due, and
// the first pass's catalogue load (listing, parsing, sweep of 500 report
// folders, status classes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"
#include "task/Schedule.h"
#include "telemetry/NullTelemetryLink.h"

using namespace nuv2xls;

namespace {

// Stands in for both the host and the printer of the context. Registration calls answer at once,
// and messages are dropped.
class TNullHost final : public TTaskHost {
 public:
  int strac_AllocServer(TServerRegistration&, int, int, const char*, const char*) override { return 1; }
  int strac_SetServerState(TServerRegistration&, int) override { return 1; }
  int pmhPmonLocalRegisterProcess(int, char**, TStartEvent**, TStopWait**) override { return 0; }
  // Keeps the compiler from discarding the message text as unused, so the work of making it stays
  // in the measurement.
  void d_printf(std::string_view m) override { benchmark::DoNotOptimize(m.data()); }
  void m_printf(std::string_view) override {}
  void e_printf(std::string_view) override {}
};

using TQuietLink = TNullTelemetryLink;

// The time moves only when now is assigned, so all passes of a benchmark see the same moment.
class TFixedClock final : public TClock {
 public:
  int64_t NowUnixMs() override { return now; }
  int64_t now = 0;
};

class TNoBuilder final : public TReportBuilderService {
 public:
  std::string BuildReport(const std::string&, const std::string&, int, TDateTime) override { return {}; }
};

// The context points at the other members, so a fixture must not be copied and must outlive the
// schedule made from it.
struct TFixture {
  TFixture() {
    // mkdtemp replaces the X characters in its argument, which therefore has to be a writable
    // array.
    char pattern[] = "/tmp/nuv2xls-bench-XXXXXX";
    home = mkdtemp(pattern);
    std::filesystem::create_directories(home + "/Reports/Templates");
    for (int i = 0; i < 500; ++i) {
      char name[64];
      // The number after _h runs from 1 to 12: i = 13 gives "Отчет013_h2.xls".
      std::snprintf(name, sizeof name, "/Reports/Templates/Отчет%03d_h%d.xls", i, 1 + i % 12);
      // One byte is enough, because TNoBuilder never opens a template.
      std::ofstream(home + name) << "x";
    }
    context.Host = &host;
    context.Printer = &host;
    context.Link = &link;
    context.Clock = &clock;
    context.Builder = &builder;
    context.ProgramFolder = home;
    context.Connection = 1;
    context.Arguments = {"nuv2xls", "SRV"};
    // Fixes the local time zone, so that the moment below means 10:30 on any machine.
    setenv("TZ", "UTC", 1);
    clock.now = int64_t{1709634600} * 1000;  // 5 March 2024 10:30 UTC: no hourly boundary
  }
  ~TFixture() { std::filesystem::remove_all(home); }
  std::string home;
  TNullHost host;
  TQuietLink link;
  TFixedClock clock;
  TNoBuilder builder;
  TTaskContext context;
};

// The first two passes run before the loop. The clock stands still after them, so the measured
// passes find no new report due.
void BM_PassWithNothingDue(benchmark::State& state) {
  TFixture f;
  TReportSchedule schedule(f.context);
  schedule.FirstPass();
  schedule.Pass();  // the first pass builds every template once
  for (auto _ : state) schedule.Pass();
  state.counters["templates"] = static_cast<double>(f.context.Templates.size());
}
BENCHMARK(BM_PassWithNothingDue)->Unit(benchmark::kMicrosecond);

// Repeats FirstPass on one schedule and one folder; making the 500 files is outside the measured
// time.
void BM_FirstPassCatalogueLoad(benchmark::State& state) {
  TFixture f;
  TReportSchedule schedule(f.context);
  for (auto _ : state) benchmark::DoNotOptimize(schedule.FirstPass());
  state.counters["templates"] = static_cast<double>(f.context.Templates.size());
}
BENCHMARK(BM_FirstPassCatalogueLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
