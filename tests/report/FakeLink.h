// A telemetry link answering from maps, recording the archive times asked for.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "telemetry/NullTelemetryLink.h"

namespace nuv2xls::testing {

class TFakeLink : public TNullTelemetryLink {
 public:
  using TAddress = std::tuple<int, int, int>;
  std::map<TAddress, float> Analogs;
  std::map<TAddress, TAccumRecord> Accums;
  std::map<TAddress, int16_t> Statuses;
  std::map<std::pair<TAddress, std::string>, float> Archive;  // (address, time text) -> value
  std::vector<std::string> ArchiveTimes;
  std::vector<uint16_t> ArchiveParameters;

  float rlkAnalog(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, const char* timeText, uint16_t parameter) override {
    TAddress a{c, r, p};
    // A null time text asks for the current value and is not recorded.
    if (!timeText) {
      auto it = Analogs.find(a);
      return it == Analogs.end() ? kNoDataSentinel : it->second;
    }
    ArchiveTimes.emplace_back(timeText);
    ArchiveParameters.push_back(parameter);
    // The key holds the time as text, so a value is found only if the caller formats the time
    // exactly as the test did.
    auto it = Archive.find({a, timeText});
    return it == Archive.end() ? kNoDataSentinel : it->second;
  }
  int rlkAccumFull(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record, const char* timeText) override {
    // The time is recorded even for an unknown address, but it does not choose the record: current
    // and archive reads share Accums.
    if (timeText) ArchiveTimes.emplace_back(timeText);
    auto it = Accums.find({c, r, p});
    // On 0 the record is left as it was, so callers must check the result before reading it.
    if (it == Accums.end()) return 0;
    *record = it->second;
    return 1;
  }
  int16_t rlkStatus(TLinkHandle, uint16_t c, uint16_t r, uint16_t p) override {
    auto it = Statuses.find({c, r, p});
    return it == Statuses.end() ? int16_t(-1) : it->second;
  }
};

} // namespace nuv2xls::testing
