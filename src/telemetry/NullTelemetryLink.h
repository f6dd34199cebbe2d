// A link that is always connected and serves nothing: no values, no events,
// no names. Doubles for tests and benchmarks derive from it and override what
// they serve.
#pragma once
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

// Keeps no state and ignores the handle, so the answers are the same before and after connecting.
// A derived class needs to override only the calls whose answers matter to it.
class TNullTelemetryLink : public TTelemetryLink {
 public:
  TLinkHandle rlkConnect(const char*, const char*, int, int, int) override { return 1; }
  int rlkIsConnected(TLinkHandle) override { return 1; }
  int rlkSystemTime(TLinkHandle, char* buffer, int) override {
    // Reports success with an empty text; the buffer must have room for at least the NUL, as size
    // is not looked at.
    buffer[0] = 0;
    return 1;
  }
  void rlkDisconnect(TLinkHandle) override {}
  // The sentinel and not 0, since 0 would pass for a real reading.
  float rlkAnalog(TLinkHandle, uint16_t, uint16_t, uint16_t, const char*, uint16_t) override { return kNoDataSentinel; }
  // The caller's record is left untouched, so only the result tells that there is no value.
  int rlkAccumFull(TLinkHandle, uint16_t, uint16_t, uint16_t, TAccumRecord*, const char*) override { return 0; }
  int16_t rlkStatus(TLinkHandle, uint16_t, uint16_t, uint16_t) override { return 0; }
  TClassDataBlock* rlkGetStatusClassData(TLinkHandle, int, const uint16_t*) override { return nullptr; }
  // Neither the event buffer nor the last argument is written.
  int16_t rlkEventLog(TLinkHandle, const char*, const char*, uint16_t, TRawEvent*, int, uint32_t*) override {
    return 0;
  }
  void* rlkEventLogByIndex(TLinkHandle, uint32_t, uint32_t, uint32_t*) override { return nullptr; }
  int rlkGetObjectName(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override { return 0; }
  int rlkGetObjectNameEx(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override {
    return 0;
  }
  int rlkGetObjectProperties(TLinkHandle, uint16_t, uint16_t, uint16_t, uint16_t, char*, int) override { return 0; }
  const char* rlkDecodeTcError(uint8_t) override { return ""; }
  int rlkDriverCall(TLinkHandle, uint32_t, uint16_t, uint16_t) override { return 0; }
  // Nothing here allocates. A derived link that hands out heap blocks must override this as well,
  // or they are never released.
  void rlkFreeMemory(void*) override {}
  uint32_t String2Utime(const char*) override { return 0; }
  void Utime2Str(uint32_t, char* buffer) override { buffer[0] = 0; }
  int rbcOpenTable(int, const char*, const char*, const char*) override { return 0; }
  int rbcSetWhere(int, int, uint32_t, uint32_t, uint32_t) override { return 0; }
  int rbcFindStr(int, int, void*, int) override { return 0; }
};

}  // namespace nuv2xls
