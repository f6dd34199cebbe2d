// One event query over a day of traffic: 60% status changes, each with a twin
// from the reserve channel a few seconds later, the rest analog alarms,
// telecontrol, acknowledgements and messages. Served by a generator (the
// view alone) and by a real SQLite store (the view and the store's batch
// query). Reports the time and the peak of heap memory in use during the
// query; for the store also SQLite's own peak.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <sqlite3.h>
#include <unistd.h>
#include <filesystem>
#include <map>

#include "StoreWriter.h"
#include "eventlog/EventLogView.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace {

// g_live sums the usable size of the blocks handed out by the replaced operator new and not yet
// deleted; g_peak is the highest g_live since a benchmark last reset it. Blocks taken with malloc
// directly, such as the class blocks of the generator, pass by both counters.
std::atomic<size_t> g_live{0}, g_peak{0};

// Adds the usable size of the block, not the size asked for, because operator delete has only the
// pointer and must subtract exactly the same figure. Otherwise g_live would drift with every
// block.
void Count(void* p) {
  if (!p) return;
  size_t now = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  // A failed exchange loads the current g_peak into peak, so the loop ends either when this thread
  // has stored its value or when another thread has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

}  // namespace

void* operator new(size_t n) {
  // malloc(0) may return null, which the next line would take for lack of memory, so an empty
  // request asks for one byte.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The size has to be read before free, since afterwards the pointer no longer names a block. Null
// returns early and leaves the counter alone.
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
// Passes on to the unsized form, so that both ways of deleting keep the same account.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace nuv2xls {
namespace {

// The generator and the store writer both take their point numbers modulo these counts, which
// keeps the two kinds of traffic alike.
constexpr int kStatusPoints = 2000, kAnalogPoints = 500;

// Serves a generated day of events without holding them.
class TTrafficLink final : public TTelemetryLink {
 public:
  // The count is both the length of the stream and the divisor that spreads it over the day: more
  // events mean denser traffic, not a longer period.
  explicit TTrafficLink(uint32_t count) : count_(count) {}

  TLinkHandle rlkConnect(const char*, const char*, int, int, int) override { return 1; }
  int rlkIsConnected(TLinkHandle) override { return 1; }
  int rlkSystemTime(TLinkHandle, char*, int) override { return 0; }
  void rlkDisconnect(TLinkHandle) override {}
  float rlkAnalog(TLinkHandle, uint16_t, uint16_t, uint16_t, const char*, uint16_t) override { return 0; }
  int rlkAccumFull(TLinkHandle, uint16_t, uint16_t, uint16_t, TAccumRecord*, const char*) override { return 0; }
  int16_t rlkStatus(TLinkHandle, uint16_t, uint16_t, uint16_t) override { return 0; }
  // Odd a[2] gets the class text with ClassNumber=3, even a[2] a text with the two state names
  // only. The block comes from malloc and goes back through rlkFreeMemory, which calls free; the
  // text itself is static and must not be freed.
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int, const uint16_t* a) override {
    static const char kText[] = "ClassName=Выключатели\r\nClassNumber=3\r\n0Txt=Отключен\r\n1Txt=Включен";
    auto* block = static_cast<TClassDataBlock*>(std::malloc(sizeof(TClassDataBlock)));
    block->Texts[0] = a[2] % 2 ? kText : "0Txt=Стоп\r\n1Txt=Работа";
    return block;
  }
  // The cursor is the index of the next event and belongs to the caller, who passes it back to go
  // on where the last call stopped. It also moves past events that the mask rejects. A result
  // below capacity therefore means the stream is at its end. The count is returned as int16_t, so
  // capacity must not exceed 32767.
  int16_t rlkEventLog(TLinkHandle, const char*, const char*, uint16_t mask, TRawEvent* buffer, int capacity,
                      uint32_t* cursor) override {
    int n = 0;
    while (n < capacity && *cursor < count_) {
      // The event is built in place before the mask is tested. A rejected one leaves n unchanged,
      // and the next event overwrites it.
      Make(*cursor, buffer[n]);
      ++*cursor;
      if (buffer[n].Type & mask) ++n;
    }
    return static_cast<int16_t>(n);
  }
  void* rlkEventLogByIndex(TLinkHandle, uint32_t, uint32_t, uint32_t*) override { return nullptr; }
  int rlkGetObjectName(TLinkHandle, uint16_t kind, uint16_t c, uint16_t r, uint16_t p, char* buffer,
                       int size) override {
    std::snprintf(buffer, size_t(size), "%s %u-%u-%u", kind == kObjectKindStatus ? "Выключатель" : "Давление", c, r, p);
    return 1;
  }
  int rlkGetObjectNameEx(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t s, char* buffer,
                         int size) override {
    std::snprintf(buffer, size_t(size), "Уставка %u", s);
    return 1;
  }
  int rlkGetObjectProperties(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override { return 0; }
  const char* rlkDecodeTcError(uint8_t) override { return "Нет ответа КП"; }
  int rlkDriverCall(TLinkHandle, uint32_t, uint16_t, uint16_t) override { return 0; }
  void rlkFreeMemory(void* memory) override { std::free(memory); }
  // Reads day.month.year and the time as UTC; a fraction of a second after the sixth field is
  // ignored. tm counts months from 0 and years from 1900, so "01.02.2024 00:00:00" becomes month 1
  // and year 124, and the result is 1706745600.
  uint32_t String2Utime(const char* text) override {
    tm t{};
    std::sscanf(text, "%d.%d.%d %d:%d:%d", &t.tm_mday, &t.tm_mon, &t.tm_year, &t.tm_hour, &t.tm_min, &t.tm_sec);
    t.tm_mon -= 1;
    t.tm_year -= 1900;
    return static_cast<uint32_t>(timegm(&t));
  }
  // Gives the same text for every time. The buffer needs 20 bytes: 19 characters and the closing
  // zero.
  void Utime2Str(uint32_t, char* buffer) override { std::strcpy(buffer, "01.02.2024 00:00:00"); }
  int rbcOpenTable(int, const char*, const char*, const char*) override { return 0; }
  int rbcSetWhere(int, int, uint32_t, uint32_t, uint32_t) override { return 0; }
  int rbcFindStr(int, int, void*, int) override { return 0; }

 private:
  // Event i: pairs of status changes (main, then its reserve twin) fill 60%
  // of the stream; the rest cycles through the other types.
  void Make(uint32_t i, TRawEvent& e) const {
    // The buffer slot may still hold a rejected event or one from an earlier call, and the code
    // below sets only the fields its type needs.
    std::memset(&e, 0, sizeof e);
    // The product needs 64 bits: it passes the 32-bit range from i = 50 on. With 10,000 events the
    // step is 8,640 ms, so a twin follows its main event by 8.64 s; with 100,000 events the step
    // is 864 ms.
    const uint64_t ms = uint64_t(i) * 86400000ull / count_;
    std::snprintf(e.DateText, sizeof e.DateText, "01.02.2024 %02u:%02u:%02u.%03u", unsigned(ms / 3600000),
                  unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    e.Importance = static_cast<uint16_t>(1 + i % 3);
    const uint32_t slot = i % 10;
    const uint32_t n = i / 10;
    if (slot < 6) {
      // Both halves of a pair get the same number, because slot / 2 drops the lowest bit. Events
      // 14 and 15 have n = 1 and slots 4 and 5, so both give pair 5 and point 6; the even slot is
      // the main event, the odd one the twin.
      const uint32_t pair = n * 3 + slot / 2;
      const uint16_t point = static_cast<uint16_t>(1 + pair % kStatusPoints);
      e.Type = kEventStatus;
      // The state changes once per round of all the points: pairs 0 to 1999 carry 0, pairs 2000 to
      // 3999 carry 1, so a point alternates between the two.
      e.Payload[0] = static_cast<uint8_t>(pair / kStatusPoints % 2);
      if (slot % 2 == 0) {
        e.Channel = 1, e.Rtu = 1, e.Point = point;
      } else {  // the twin: a reserve point whose marker names the main one
        e.Channel = 2, e.Rtu = 1, e.Point = point;
        const uint32_t marker = kReserveMarker;
        std::memcpy(e.Payload + 2, &marker, 4);
        // Bytes 6 and 7 and the two bytes from 8 give the main address: channel 1, RTU 1 and the
        // point. StoreOf fills ReserveChannel, ReserveRtu and ReservePoint with the same values.
        e.Payload[6] = 1;
        e.Payload[7] = 1;
        std::memcpy(e.Payload + 8, &point, 2);
      }
      return;
    }
    // Slots 6 to 9 occur once in every ten events, so each remaining type makes up 10% of the
    // stream. The block number n picks the point, and alarms return to the same point after 500
    // blocks.
    const uint16_t point = static_cast<uint16_t>(1 + n % kAnalogPoints);
    switch (slot) {
      case 6:
        e.Type = kEventAlarm, e.Channel = 3, e.Rtu = 1, e.Point = point;
        e.Payload[6] = n % 2;
        break;
      case 7:
        e.Type = kEventControl, e.Channel = 1, e.Rtu = 1, e.Point = static_cast<uint16_t>(1 + n % kStatusPoints);
        e.Payload[5] = 1;
        std::memcpy(e.Payload + 6, "\x88\xa2\xa0\xad\xae\xa2", 6);  // an operator name in cp866
        break;
      case 8:
        e.Type = kEventAcknowledge, e.Channel = 1, e.Rtu = 1, e.Point = static_cast<uint16_t>(1 + n % kStatusPoints);
        break;
      default:
        e.Type = kEventMessage, e.Channel = 256;
        // sizeof of the literal counts its closing zero, so the text in the payload is terminated.
        std::memcpy(e.Payload + 4, "Обход", sizeof "Обход");
        break;
    }
  }
  uint32_t count_;
};

// Time stands still for the view: the difference between two readings is always 0.
class TNoTicks final : public TTickSource {
 public:
  uint32_t TickCount() override { return 0; }
};

// Every importance, the whole day of 1 February 2024.
void QueryTheDay(TEventLogView& view) {
  view.SelectionFilter.Controls.CheckBox5.Checked = true;
  view.SelectionFilter.ApplyControls();
  // The dates are assigned after ApplyControls, so they hold whatever that call does to the
  // filter. The end is the next midnight; the last event, count - 1, falls before it.
  view.SelectionFilter.StartTime = EncodeDate(2024, 2, 1);
  view.SelectionFilter.EndTime = EncodeDate(2024, 2, 2);
  view.ReqBtnClick();
}

// Runs the query against the generator, with a new view in each iteration. The flag plain goes to
// PlainReserveJudgement, which lets the two ways of judging reserve events be compared on the same
// traffic. The counters show the last iteration.
void RunQuery(benchmark::State& state, bool plain) {
  const auto count = static_cast<uint32_t>(state.range(0));
  TTrafficLink link(count);
  TNoTicks ticks;
  StatusClassCatalogue catalogue;
  catalogue.Add("(не указано)", 0);
  catalogue.Add("Выключатели", 3);
  size_t kept = 0, twins = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The peak starts again from the memory now in use, or a larger peak of an earlier run would
    // remain. Subtracting before later leaves only the growth caused by the query.
    g_peak = g_live.load();
    const size_t before = g_live.load();
    state.ResumeTiming();
    {
      // The inner braces end the view's life within the iteration. The peak is read while the view
      // still holds its records, and the clock runs again before the closing brace, so freeing
      // them is part of the measured time.
      TEventLogView view(link, 1, catalogue, ticks);
      view.PlainReserveJudgement = plain;
      QueryTheDay(view);
      kept = view.RecordCount();
      twins = 0;
      for (const auto& r : view.Records()) twins += r->FromReserve;
      state.PauseTiming();
      peak = g_peak.load() - before;
      state.ResumeTiming();
    }
  }
  state.counters["kept"] = double(kept);
  state.counters["reserve_twins"] = double(twins);
  state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
  // With no records kept the quotient has no meaning, so 0 is reported.
  state.counters["bytes_per_record"] = kept ? double(peak) / double(kept) : 0;
}

// The same traffic written into a store file once per size, read back
// through the real link.
struct TStoreFiles {
  // Maps an event count to the path of its store file. The only instance is a static in StoreOf,
  // so the files are removed at program exit; the error_code form of remove keeps a failed
  // deletion from throwing out of the destructor.
  std::map<uint32_t, std::string> Paths;
  ~TStoreFiles() {
    std::error_code ignored;
    for (const auto& [count, path] : Paths) std::filesystem::remove(path, ignored);
  }
};

// Writes the store on the first call for a count and returns the same path afterwards, so the
// bracketed and the unbracketed benchmark read the same file. The event formulas repeat those of
// TTrafficLink::Make and must change together with them, or the two benchmarks no longer measure
// the same traffic.
std::string StoreOf(uint32_t count) {
  static TStoreFiles files;
  std::map<uint32_t, std::string>& made = files.Paths;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  // The process id keeps runs at the same time apart, and the count keeps the sizes apart.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("nuv2xls-eventbench-" + std::to_string(::getpid()) + "-" + std::to_string(count) + ".db"))
                               .string();
  std::filesystem::remove(path);
  TStoreWriter::Create(path);
  TStoreWriter writer(path);
  writer.Begin();
  writer.UpsertClass(3, "ClassName=Выключатели\r\nClassNumber=3\r\n0Txt=Отключен\r\n1Txt=Включен");
  // Each status point exists in channel 1 and, as the reserve, in channel 2. Odd points belong to
  // class 3 and even ones to none, in line with the odd and even texts of the generator.
  for (int p = 1; p <= kStatusPoints; ++p)
    for (int channel = 1; channel <= 2; ++channel)
      writer.UpsertPoint(kStorePointStatus, {channel, 1, p},
                         "Выключатель " + std::to_string(channel) + "-1-" + std::to_string(p), std::nullopt,
                         p % 2 ? std::optional<int64_t>(3) : std::nullopt);
  for (int p = 1; p <= kAnalogPoints; ++p)
    writer.UpsertPoint(kStorePointAnalog, {3, 1, p}, "Давление 3-1-" + std::to_string(p), std::nullopt, std::nullopt);
  const int64_t day = LocalDateTimeToUnix(EncodeDate(2024, 2, 1));
  for (uint32_t i = 0; i < count; ++i) {
    // The time is stored three ways from this one value: for event 1 of 10,000, ms is 8640, which
    // gives day + 8 seconds, 640 milliseconds and the text "01.02.2024 00:00:08.640".
    const uint64_t ms = uint64_t(i) * 86400000ull / count;
    char date[32];
    std::snprintf(date, sizeof date, "01.02.2024 %02u:%02u:%02u.%03u", unsigned(ms / 3600000),
                  unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    const int importance = static_cast<int>(1 + i % 3);
    const uint32_t slot = i % 10, n = i / 10;
    TEventFields f;
    // Slots 0 to 5 keep this type; the branches for the other slots replace it.
    int type = kEventStatus;
    TStoreAddress a;
    if (slot < 6) {
      const uint32_t pair = n * 3 + slot / 2;
      const int point = static_cast<int>(1 + pair % kStatusPoints);
      f.Value = pair / kStatusPoints % 2;
      a = {slot % 2 == 0 ? 1 : 2, 1, point};
      if (slot % 2) {
        f.Marker = kReserveMarker;
        f.ReserveChannel = 1, f.ReserveRtu = 1, f.ReservePoint = point;
      }
    } else if (slot == 6) {
      type = kEventAlarm, a = {3, 1, static_cast<int>(1 + n % kAnalogPoints)};
      f.Value = 12.5, f.Beyond = n % 2;
    } else if (slot == 7) {
      type = kEventControl, a = {1, 1, static_cast<int>(1 + n % kStatusPoints)};
      f.Result = 1, f.Value = 1, f.Operator = "Иванов";
    } else if (slot == 8) {
      type = kEventAcknowledge, a = {1, 1, static_cast<int>(1 + n % kStatusPoints)};
      f.Operator = "Иванов";
    } else {
      type = kEventMessage, a = {256, 0, 0};
      f.MessageCode = 0, f.Text1 = "Обход", f.Text2 = "Петров";
    }
    writer.InsertEvent(day + static_cast<int64_t>(ms / 1000), static_cast<int>(ms % 1000), date, importance, type, a,
                       f);
  }
  writer.Commit();
  // The path enters the map only after Commit, so a store whose writing threw is not handed out by
  // a later call.
  return made[count] = path;
}

// bracketed: as a report reads, one bracket of report reads (one snapshot)
// around the query; otherwise every call reads on its own, as a caller that
// does not bracket its reads.
void RunStoreQuery(benchmark::State& state, bool bracketed) {
  const auto count = static_cast<uint32_t>(state.range(0));
  // The store is made before the loop, so writing it is not part of the measured time.
  const std::string path = StoreOf(count);
  // The variable stays set through both the creation of the link and the connect, and is removed
  // right after them.
  setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
  std::unique_ptr<TTelemetryLink> link = CreateTelemetryLink();
  const TLinkHandle handle = link->rlkConnect(".", "bench", 0, 0, 0);
  unsetenv("NUV2XLS_TELEMETRY");
  // A zero handle means the connect failed. SkipWithError only marks the run, so the function must
  // return by itself.
  if (!handle) {
    state.SkipWithError("the store does not open");
    return;
  }
  TNoTicks ticks;
  StatusClassCatalogue catalogue;
  LoadStatusClasses(catalogue, *link, handle);
  size_t kept = 0, peak = 0;
  int64_t sqlitePeak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_peak = g_live.load();
    const size_t before = g_live.load();
    // Argument 1 resets SQLite's high-water mark to the memory it uses now; the later call with 0
    // only reads it. Unlike peak, this figure has no starting value subtracted, so it includes
    // what the open connection already held.
    sqlite3_memory_highwater(1);
    state.ResumeTiming();
    {
      if (bracketed) link->BeginReportReads(handle);
      TEventLogView view(*link, handle, catalogue, ticks);
      QueryTheDay(view);
      // The bracket closes before the view is destroyed, and the next iteration opens a new one.
      // Both calls lie within the measured time.
      if (bracketed) link->EndReportReads(handle);
      kept = view.RecordCount();
      state.PauseTiming();
      peak = g_peak.load() - before;
      sqlitePeak = sqlite3_memory_highwater(0);
      state.ResumeTiming();
    }
  }
  link->rlkDisconnect(handle);
  state.counters["kept"] = double(kept);
  state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
  state.counters["sqlite_peak_MiB"] = double(sqlitePeak) / (1024.0 * 1024.0);
}

void BM_EventQueryStore(benchmark::State& state) { RunStoreQuery(state, true); }
void BM_EventQueryStoreUnbracketed(benchmark::State& state) { RunStoreQuery(state, false); }
void BM_EventQuery(benchmark::State& state) { RunQuery(state, false); }
void BM_EventQueryPlainScan(benchmark::State& state) { RunQuery(state, true); }

BENCHMARK(BM_EventQuery)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventQueryStore)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventQueryStoreUnbracketed)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The plain judgement runs once and at smaller sizes; of these only 10,000 has a direct
// counterpart in BM_EventQuery.
BENCHMARK(BM_EventQueryPlainScan)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace nuv2xls

BENCHMARK_MAIN();
