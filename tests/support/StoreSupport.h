// Test stores built with the store writer, read through the real SQLite link,
// with the calls of interest counted on the way.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StoreWriter.h"
#include "platform/DateTime.h"
#include "telemetry/TelemetryFactory.h"

namespace nuv2xls::test {

// Forwards every call to the real link and counts the event log traffic.
class TCountingLink final : public TTelemetryLink {
 public:
  explicit TCountingLink(TTelemetryLink& inner) : inner_(inner) {}
  int EventLogCalls = 0, ClassDataCalls = 0, NameCalls = 0, PropertyCalls = 0;
  std::vector<int> Batches;

  TLinkHandle rlkConnect(const char* m, const char* s, int a, int b, int c) override {
    return inner_.rlkConnect(m, s, a, b, c);
  }
  int rlkIsConnected(TLinkHandle h) override { return inner_.rlkIsConnected(h); }
  int rlkSystemTime(TLinkHandle h, char* b, int n) override { return inner_.rlkSystemTime(h, b, n); }
  void rlkDisconnect(TLinkHandle h) override { inner_.rlkDisconnect(h); }
  void BeginReportReads(TLinkHandle h) override { inner_.BeginReportReads(h); }
  void EndReportReads(TLinkHandle h) noexcept override { inner_.EndReportReads(h); }
  float rlkAnalog(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p, const char* t, uint16_t x) override {
    return inner_.rlkAnalog(h, c, r, p, t, x);
  }
  int rlkAccumFull(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* rec, const char* t) override {
    return inner_.rlkAccumFull(h, c, r, p, rec, t);
  }
  int16_t rlkStatus(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p) override { return inner_.rlkStatus(h, c, r, p); }
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle h, int n, const uint16_t* a) override {
    ++ClassDataCalls;
    return inner_.rlkGetStatusClassData(h, n, a);
  }
  int16_t rlkEventLog(TLinkHandle h, const char* f, const char* t, uint16_t m, TRawEvent* b, int cap,
                      uint32_t* cur) override {
    ++EventLogCalls;
    int16_t n = inner_.rlkEventLog(h, f, t, m, b, cap, cur);
    Batches.push_back(n);
    return n;
  }
  void* rlkEventLogByIndex(TLinkHandle h, uint32_t i, uint32_t t, uint32_t* o) override {
    return inner_.rlkEventLogByIndex(h, i, t, o);
  }
  int rlkGetObjectName(TLinkHandle h, uint16_t k, uint16_t c, uint16_t r, uint16_t p, char* b, int n) override {
    ++NameCalls;
    return inner_.rlkGetObjectName(h, k, c, r, p, b, n);
  }
  int rlkGetObjectNameEx(TLinkHandle h, uint16_t k, uint16_t c, uint16_t r, uint16_t p, uint16_t s, char* b,
                         int n) override {
    return inner_.rlkGetObjectNameEx(h, k, c, r, p, s, b, n);
  }
  int rlkGetObjectProperties(TLinkHandle h, uint16_t k, uint16_t c, uint16_t r, uint16_t p, char* b, int n) override {
    ++PropertyCalls;
    return inner_.rlkGetObjectProperties(h, k, c, r, p, b, n);
  }
  const char* rlkDecodeTcError(uint8_t code) override { return inner_.rlkDecodeTcError(code); }
  int rlkDriverCall(TLinkHandle h, uint32_t v, uint16_t a, uint16_t b) override {
    return inner_.rlkDriverCall(h, v, a, b);
  }
  void rlkFreeMemory(void* m) override { inner_.rlkFreeMemory(m); }
  uint32_t String2Utime(const char* t) override { return inner_.String2Utime(t); }
  void Utime2Str(uint32_t v, char* b) override { inner_.Utime2Str(v, b); }
  int rbcOpenTable(int d, const char* a, const char* b, const char* t) override {
    return inner_.rbcOpenTable(d, a, b, t);
  }
  int rbcSetWhere(int d, int t, uint32_t f, uint32_t a, uint32_t b) override {
    return inner_.rbcSetWhere(d, t, f, a, b);
  }
  int rbcFindStr(int d, int t, void* r, int n) override { return inner_.rbcFindStr(d, t, r, n); }

 private:
  TTelemetryLink& inner_;
};

// A store in a fresh temporary folder: fill it, then Connect.
class TTestStore {
 public:
  TTestStore();
  ~TTestStore();
  TStoreWriter& Writer() { return *writer_; }

  // An event whose time is its date-time text (with an optional fraction).
  void Event(const std::string& dateText, int importance, int type, TStoreAddress a, const TEventFields& f = {});
  void Point(int kind, TStoreAddress a, const std::string& name, const std::string& properties = {});

  // Closes the writer and opens the store through the real link.
  TTelemetryLink& Connect();
  TLinkHandle Handle() const { return handle_; }
  std::string Path() const { return (folder_ / "store.db").string(); }
  TCountingLink& Counted() { return *counted_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TStoreWriter> writer_;
  std::unique_ptr<TTelemetryLink> link_;
  std::unique_ptr<TCountingLink> counted_;
  TLinkHandle handle_ = 0;
};

}  // namespace nuv2xls::test
