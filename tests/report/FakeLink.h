// A telemetry link answering from maps, recording the archive times asked for.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "telemetry/TelemetryLink.h"

namespace nuv2xls::testing {

class TFakeLink : public TTelemetryLink {
 public:
  using TAddress = std::tuple<int, int, int>;
  std::map<TAddress, float> Analogs;
  std::map<TAddress, TAccumRecord> Accums;
  std::map<TAddress, int16_t> Statuses;
  std::map<std::pair<TAddress, std::string>, float> Archive;  // (address, time text) -> value
  std::vector<std::string> ArchiveTimes;
  std::vector<uint16_t> ArchiveParameters;

  TLinkHandle rlkConnect(const char*, const char*, int, int, int) override { return 1; }
  int rlkIsConnected(TLinkHandle) override { return 1; }
  int rlkSystemTime(TLinkHandle, char* buffer, int) override { buffer[0] = 0; return 1; }
  void rlkDisconnect(TLinkHandle) override {}
  float rlkAnalog(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, const char* timeText, uint16_t parameter) override {
    TAddress a{c, r, p};
    if (!timeText) {
      auto it = Analogs.find(a);
      return it == Analogs.end() ? kNoDataSentinel : it->second;
    }
    ArchiveTimes.emplace_back(timeText);
    ArchiveParameters.push_back(parameter);
    auto it = Archive.find({a, timeText});
    return it == Archive.end() ? kNoDataSentinel : it->second;
  }
  int rlkAccumFull(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record, const char* timeText) override {
    if (timeText) ArchiveTimes.emplace_back(timeText);
    auto it = Accums.find({c, r, p});
    if (it == Accums.end()) return 0;
    *record = it->second;
    return 1;
  }
  int16_t rlkStatus(TLinkHandle, uint16_t c, uint16_t r, uint16_t p) override {
    auto it = Statuses.find({c, r, p});
    return it == Statuses.end() ? int16_t(-1) : it->second;
  }
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int, const uint16_t*) override { return nullptr; }
  int16_t rlkEventLog(TLinkHandle, const char*, const char*, uint16_t, TRawEvent*, int, uint32_t*) override { return 0; }
  void* rlkEventLogByIndex(TLinkHandle, uint32_t, uint32_t, uint32_t*) override { return nullptr; }
  int rlkGetObjectName(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override { return 0; }
  int rlkGetObjectNameEx(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override { return 0; }
  int rlkGetObjectProperties(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override { return 0; }
  const char* rlkDecodeTcError(uint8_t) override { return ""; }
  int rlkDriverCall(TLinkHandle, uint32_t, uint16_t, uint16_t) override { return 0; }
  void rlkFreeMemory(void*) override {}
  uint32_t String2Utime(const char*) override { return 0; }
  void Utime2Str(uint32_t, char* buffer) override { buffer[0] = 0; }
  int rbcOpenTable(int, const char*, const char*, const char*) override { return 0; }
  int rbcSetWhere(int, int, uint32_t, uint32_t, uint32_t) override { return 0; }
  int rbcFindStr(int, int, void*, int) override { return 0; }
};

} // namespace nuv2xls::testing
