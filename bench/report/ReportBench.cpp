// One report of a daily template with 1,440 series cells and one with 50,000,
// built from a real store: the whole build, next to its parts measured alone
// in the same run: the build over a link that answers at once, the telemetry
// reads of every cell, loading the template, saving it filled, and the
// template round-tripped (load and save) without links.
//   bench_report [--benchmark_filter=...]   (the store is made in /tmp)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StoreWriter.h"
#include "platform/FormatSettings.h"
#include "platform/Printer.h"
#include "report/ReportBuilder.h"
#include "telemetry/NullTelemetryLink.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "xls/XLSFile.h"

using namespace nuv2xls;
namespace fs = std::filesystem;

namespace {

constexpr int kMinutes = 50'000;
const TStoreAddress kPoint{5, 12, 3};

class TQuietPrinter final : public TPrinter {
 public:
  void d_printf(std::string_view) override {}
  void m_printf(std::string_view) override {}
  void e_printf(std::string_view) override {}
};

TDateTime ReportTime() { return EncodeDate(2024, 3, 5); }

// A minute archive of the linked point over every minute the templates read.
class TBenchStore {
 public:
  TBenchStore() {
    folder_ = fs::temp_directory_path() / ("nuv2xls-bench-report-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::string path = (folder_ / "store.db").string();
    TStoreWriter::Create(path);
    {
      TStoreWriter w(path);
      w.Begin();
      w.UpsertPoint(kStorePointAnalog, kPoint, "Напряжение", std::nullopt, std::nullopt);
      const int64_t from = LocalDateTimeToUnix(ReportTime());
      for (int m = 0; m < kMinutes; ++m)
        w.InsertArchive(kStorePointAnalog, kPoint, kDefaultArchive, from + 60 * m, 10 + (m % 1000) * 0.001,
                        std::nullopt);
      w.Commit();
    }
    setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
    link_ = CreateTelemetryLink();
    handle_ = link_->rlkConnect(".", "bench", 0, 0, 0);
    if (!handle_) std::abort();
  }
  ~TBenchStore() {
    link_->rlkDisconnect(handle_);
    fs::remove_all(folder_);
  }
  TTelemetryLink& Link() { return *link_; }
  TLinkHandle Handle() const { return handle_; }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }

 private:
  fs::path folder_;
  std::unique_ptr<TTelemetryLink> link_;
  TLinkHandle handle_ = 0;
};

TBenchStore& Store() {
  static TBenchStore store;
  return store;
}

std::string Template(int64_t cells) {
  return std::string(NUV2XLS_SOURCE_DIR) + "/tests/report/templates/" +
         (cells == 1440 ? "Минуты_d1.xls" : "Полсотни_d1.xls");
}

void BM_Build(benchmark::State& state) {
  TQuietPrinter printer;
  TReportBuilder builder(Store().Link(), Store().Handle(), printer, [] { return std::make_unique<TXLSFile>(); });
  const std::string report = Store().File("report.xls");
  for (auto _ : state) {
    if (!builder.BuildReport(report, Template(state.range(0)), 1440, ReportTime()).empty())
      state.SkipWithError("build");
  }
  state.counters["cells"] = static_cast<double>(state.range(0));
}

// A link that answers at once: the build without the cost of the reads.
class TInstantLink final : public TNullTelemetryLink {
 public:
  float rlkAnalog(TLinkHandle, uint16_t, uint16_t, uint16_t, const char*, uint16_t) override { return 10.5f; }
};

void BM_BuildWithInstantReads(benchmark::State& state) {
  TQuietPrinter printer;
  TInstantLink link;
  TReportBuilder builder(link, 1, printer, [] { return std::make_unique<TXLSFile>(); });
  const std::string report = Store().File("instant.xls");
  for (auto _ : state) {
    if (!builder.BuildReport(report, Template(state.range(0)), 1440, ReportTime()).empty())
      state.SkipWithError("build");
  }
}

// The reads the build makes, one per cell at the minute's time text.
void BM_TelemetryReads(benchmark::State& state) {
  std::vector<std::string> times;
  for (int64_t j = 0; j < state.range(0); ++j)
    times.push_back(TFormatSettings::Russian().TimeText(ReportTime() + static_cast<double>(j) * 60 / kSecondsPerDay));
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& t : times) sum += Store().Link().rlkAnalog(Store().Handle(), 5, 12, 3, t.c_str(), 0);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    TXLSFile book;
    book.CreateWorkbook();
    book.LoadFromFile(Template(state.range(0)));
    book.ReleaseWorkbook();
  }
}

// Saving the filled workbook: every series cell holds a number.
void BM_SaveFilled(benchmark::State& state) {
  TXLSFile book;
  book.CreateWorkbook();
  book.LoadFromFile(Template(state.range(0)));
  const int rows = state.range(0) == 1440 ? 1440 : 2500;
  const int columns = static_cast<int>(state.range(0) / rows);
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) book.PutCellValue(2 + r, 2 + c, TVariant(10.0 + r * 0.001));
  const std::string report = Store().File("saved.xls");
  for (auto _ : state) {
    fs::remove(report);
    book.SaveToFile(report);
  }
  book.ReleaseWorkbook();
}

// The template without its links: loaded and saved as it is.
void BM_RoundTrip(benchmark::State& state) {
  const std::string report = Store().File("roundtrip.xls");
  for (auto _ : state) {
    TXLSFile book;
    book.CreateWorkbook();
    book.LoadFromFile(Template(state.range(0)));
    fs::remove(report);
    book.SaveToFile(report);
    book.ReleaseWorkbook();
  }
}

}  // namespace

BENCHMARK(BM_Build)->Arg(1440)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWithInstantReads)->Arg(1440)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TelemetryReads)->Arg(1440)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1440)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFilled)->Arg(1440)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip)->Arg(1440)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
