// The one fake telemetry link of the tests: it connects to whatever it is
// asked (handle 0 makes the connect fail) and records the calls, answers
// current values, accumulators and statuses from maps by address, archived
// values by address and time text (recording the times and parameters asked
// for), and the status classes with nothing (or a thrown failure).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "telemetry/NullTelemetryLink.h"

namespace nuv2xls::test {

class TFakeLink final : public TNullTelemetryLink {
 public:
  TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) override;
  int rlkIsConnected(TLinkHandle) override { return connected ? 1 : 0; }
  int rlkSystemTime(TLinkHandle handle, char* buffer, int) override;
  void rlkDisconnect(TLinkHandle handle) override { disconnected.push_back(handle); }
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int, const uint16_t*) override;
  float rlkAnalog(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, const char* timeText, uint16_t parameter) override;
  int rlkAccumFull(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record,
                   const char* timeText) override;
  int16_t rlkStatus(TLinkHandle, uint16_t c, uint16_t r, uint16_t p) override;

  // Connection and status classes.
  TLinkHandle handle = 7;
  bool connected = true;
  bool throwOnClassData = false;
  std::vector<std::string> connects;  // "machine|server"
  std::vector<TLinkHandle> disconnected;
  int systemTimeCalls = 0;
  int classDataCalls = 0;

  // Values by (channel, RTU, point); a missing one reads as "no data" (a
  // status as -1, an accumulator call as filling nothing).
  using TAddress = std::tuple<int, int, int>;
  std::map<TAddress, float> Analogs;
  std::map<TAddress, TAccumRecord> Accums;
  std::map<TAddress, int16_t> Statuses;
  std::map<std::pair<TAddress, std::string>, float> Archive;  // (address, time text) -> value
  std::vector<std::string> ArchiveTimes;
  std::vector<uint16_t> ArchiveParameters;
};

}  // namespace nuv2xls::test
