// One event query over a day of traffic: 60% status changes, each with a twin
// from the reserve channel a few seconds later, the rest analog alarms,
// telecontrol, acknowledgements and messages. Reports the time and the peak
// of heap memory in use during the query.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "eventlog/EventLogView.h"

namespace {

std::atomic<size_t> g_live{0}, g_peak{0};

void Count(void* p) {
  if (!p) return;
  size_t now = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

} // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace nuv2xls {
namespace {

constexpr int kStatusPoints = 2000, kAnalogPoints = 500;

// Serves a generated day of events without holding them.
class TTrafficLink final : public TTelemetryLink {
 public:
  explicit TTrafficLink(uint32_t count) : count_(count) {}

  TLinkHandle rlkConnect(const char*, const char*, int, int, int) override { return 1; }
  int rlkIsConnected(TLinkHandle) override { return 1; }
  int rlkSystemTime(TLinkHandle, char*, int) override { return 0; }
  void rlkDisconnect(TLinkHandle) override {}
  float rlkAnalog(TLinkHandle, uint16_t, uint16_t, uint16_t, const char*, uint16_t) override { return 0; }
  int rlkAccumFull(TLinkHandle, uint16_t, uint16_t, uint16_t, TAccumRecord*, const char*) override { return 0; }
  int16_t rlkStatus(TLinkHandle, uint16_t, uint16_t, uint16_t) override { return 0; }
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int, const uint16_t* a) override {
    static const char kText[] = "ClassName=Выключатели\r\nClassNumber=3\r\n0Txt=Отключен\r\n1Txt=Включен";
    auto* block = static_cast<TClassDataBlock*>(std::malloc(sizeof(TClassDataBlock)));
    block->Texts[0] = a[2] % 2 ? kText : "0Txt=Стоп\r\n1Txt=Работа";
    return block;
  }
  int16_t rlkEventLog(TLinkHandle, const char*, const char*, uint16_t mask, TRawEvent* buffer, int capacity,
                      uint32_t* cursor) override {
    int n = 0;
    while (n < capacity && *cursor < count_) {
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
  uint32_t String2Utime(const char* text) override {
    tm t{};
    std::sscanf(text, "%d.%d.%d %d:%d:%d", &t.tm_mday, &t.tm_mon, &t.tm_year, &t.tm_hour, &t.tm_min, &t.tm_sec);
    t.tm_mon -= 1;
    t.tm_year -= 1900;
    return static_cast<uint32_t>(timegm(&t));
  }
  void Utime2Str(uint32_t, char* buffer) override { std::strcpy(buffer, "01.02.2024 00:00:00"); }
  int rbcOpenTable(int, const char*, const char*, const char*) override { return 0; }
  int rbcSetWhere(int, int, uint32_t, uint32_t, uint32_t) override { return 0; }
  int rbcFindStr(int, int, void*, int) override { return 0; }

 private:
  // Event i: pairs of status changes (main, then its reserve twin) fill 60%
  // of the stream; the rest cycles through the other types.
  void Make(uint32_t i, TRawEvent& e) const {
    std::memset(&e, 0, sizeof e);
    const uint64_t ms = uint64_t(i) * 86400000ull / count_;
    std::snprintf(e.DateText, sizeof e.DateText, "01.02.2024 %02u:%02u:%02u.%03u", unsigned(ms / 3600000),
                  unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    e.Importance = static_cast<uint16_t>(1 + i % 3);
    const uint32_t slot = i % 10;
    const uint32_t n = i / 10;
    if (slot < 6) {
      const uint32_t pair = n * 3 + slot / 2;
      const uint16_t point = static_cast<uint16_t>(1 + pair % kStatusPoints);
      e.Type = kEventStatus;
      e.Payload[0] = static_cast<uint8_t>(pair / kStatusPoints % 2);
      if (slot % 2 == 0) {
        e.Channel = 1, e.Rtu = 1, e.Point = point;
      } else {  // the twin: a reserve point whose marker names the main one
        e.Channel = 2, e.Rtu = 1, e.Point = point;
        const uint32_t marker = kReserveMarker;
        std::memcpy(e.Payload + 2, &marker, 4);
        e.Payload[6] = 1;
        e.Payload[7] = 1;
        std::memcpy(e.Payload + 8, &point, 2);
      }
      return;
    }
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
        std::memcpy(e.Payload + 4, "Обход", sizeof "Обход");
        break;
    }
  }
  uint32_t count_;
};

class TNoTicks final : public TTickSource {
 public:
  uint32_t TickCount() override { return 0; }
};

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
    g_peak = g_live.load();
    const size_t before = g_live.load();
    state.ResumeTiming();
    {
      TEventLogView view(link, 1, catalogue, ticks);
      view.PlainReserveJudgement = plain;
      view.SelectionFilter.Controls.CheckBox5.Checked = true;
      view.SelectionFilter.ApplyControls();
      view.SelectionFilter.StartTime = EncodeDate(2024, 2, 1);
      view.SelectionFilter.EndTime = EncodeDate(2024, 2, 2);
      view.ReqBtnClick();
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
  state.counters["bytes_per_record"] = kept ? double(peak) / double(kept) : 0;
}

void BM_EventQuery(benchmark::State& state) { RunQuery(state, false); }
void BM_EventQueryPlainScan(benchmark::State& state) { RunQuery(state, true); }

BENCHMARK(BM_EventQuery)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventQueryPlainScan)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace nuv2xls

BENCHMARK_MAIN();
