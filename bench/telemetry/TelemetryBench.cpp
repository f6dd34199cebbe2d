// Archive reads through the link against the same lookups in a bare SQLite
// loop, and the time to import a million archive rows from CSV.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "StoreImport.h"
#include "StoreWriter.h"
#include "telemetry/SqliteStatement.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryStore.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

using namespace nuv2xls;

namespace {

constexpr int kPoints = 10;
constexpr int kMinutesPerPoint = 10000;  // 10 points x 10,000 minutes = 100,000 values
constexpr int64_t kStart = 1706774400;   // 1 February 2024 08:00 UTC

struct TBenchStore {
  std::string Folder;
  std::string Path;
  std::vector<std::string> TimeTexts;  // one per minute, as a series link formats them

  // The writer fills the store inside one transaction, since SQLite otherwise commits each insert
  // on its own, 100,000 times. Values tell rows apart: point 3 at minute 500 holds 3 + 0.5 = 3.5.
  TBenchStore() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/nuv2xls-bench-XXXXXX";
    Folder = mkdtemp(pattern);
    Path = Folder + "/bench.db";
    TStoreWriter::Create(Path);
    TStoreWriter w(Path);
    w.Begin();
    for (int p = 1; p <= kPoints; ++p)
      for (int m = 0; m < kMinutesPerPoint; ++m)
        w.InsertArchive(kStorePointAnalog, {5, 12, p}, kDefaultArchive, kStart + 60 * m, p + m * 0.001, std::nullopt);
    w.Commit();
    // Each text lies 30 seconds after a stored minute, so a lookup has to find the row before the
    // asked time and never hits one exactly.
    for (int m = 0; m < kMinutesPerPoint; ++m) TimeTexts.push_back(FormatTelemetryTime(kStart + 60 * m + 30));
  }
  ~TBenchStore() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops, so
// filling the store is not measured. It is destroyed at exit, and the folder goes with it.
TBenchStore& Store() {
  static TBenchStore store;
  return store;
}

void BM_LinkArchivedValues(benchmark::State& state) {
  TBenchStore& store = Store();
  // CreateTelemetryLink takes no argument, so the path is put into the environment before the
  // call.
  setenv("NUV2XLS_TELEMETRY", store.Path.c_str(), 1);
  auto link = CreateTelemetryLink();
  TLinkHandle h = link->rlkConnect(".", "bench", 0, 0, 0);
  if (!h) {
    state.SkipWithError("no connection");
    return;
  }
  double sum = 0;
  for (auto _ : state) {
    for (int p = 1; p <= kPoints; ++p)
      for (const std::string& text : store.TimeTexts) sum += link->rlkAnalog(h, 5, 12, p, text.c_str(), 0);
  }
  // Keeps the sum in use, so the compiler cannot drop the lookups that feed it.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPoints * kMinutesPerPoint);
  link->rlkDisconnect(h);
}
BENCHMARK(BM_LinkArchivedValues)->Unit(benchmark::kMillisecond);

// The same lookups with Unix times already at hand: no text, no interface.
void BM_RawSqliteArchivedValues(benchmark::State& state) {
  TBenchStore& store = Store();
  TSqliteDatabase db;
  db.Open(store.Path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  db.Execute(TelemetryReaderPragmas());  // the same connection settings as the link's
  // Declared after db and so destroyed before it. It is prepared once, outside the timed loop,
  // which leaves only bind, step and reset to measure.
  TSqliteStatement s;
  s.Prepare(db.Get(),
            "SELECT value, value2 FROM archive_values WHERE kind = ?1 AND channel = ?2 AND rtu = ?3 AND point = ?4 "
            "AND archive = ?5 AND utime <= ?6 AND utime > ?7 ORDER BY utime DESC LIMIT 1");
  double sum = 0;
  for (auto _ : state) {
    for (int p = 1; p <= kPoints; ++p)
      for (int m = 0; m < kMinutesPerPoint; ++m) {
        // The window is open below and closed above: for m = 2 it runs from kStart + 90 to kStart
        // + 150 and holds just the row at kStart + 120.
        int64_t t = kStart + 60 * m + 30;
        s.BindInt(1, kStorePointAnalog);
        s.BindInt(2, 5);
        s.BindInt(3, 12);
        s.BindInt(4, p);
        s.BindInt(5, 0);
        s.BindInt(6, t);
        s.BindInt(7, t - 60);
        if (s.Step() == SQLITE_ROW) sum += static_cast<float>(s.Double(0));
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        s.Reset();
      }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPoints * kMinutesPerPoint);
}
BENCHMARK(BM_RawSqliteArchivedValues)->Unit(benchmark::kMillisecond);

void BM_ImportMillionArchiveRows(benchmark::State& state) {
  TBenchStore& store = Store();
  std::string csv = store.Folder + "/million.csv";
  {
    // The inner scope closes the stream, so the whole file is on disk before the import opens it.
    // 100 points x 10,000 minutes give the million rows checked below.
    std::ofstream out(csv);
    out << "kind,channel,rtu,point,time,value\n";
    for (int p = 1; p <= 100; ++p)
      for (int m = 0; m < 10000; ++m) out << "TT,7," << p << ",1," << kStart + 60 * m << "," << m * 0.5 << "\n";
  }
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new file for each iteration, created with the clock stopped, so every import starts from a
    // fresh store and only ImportCsv is timed.
    std::string path = store.Folder + "/import" + std::to_string(n++) + ".db";
    TStoreWriter::Create(path);
    state.ResumeTiming();
    std::ostringstream notes;
    if (ImportCsv(path, "archives", csv, notes) != 1000000) state.SkipWithError("short import");
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ImportMillionArchiveRows)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
