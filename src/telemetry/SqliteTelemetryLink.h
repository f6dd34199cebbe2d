// The telemetry link served from embedded SQLite stores: machine "." and a
// server name open Telemetry/<server>.db in the program's folder, or the file
// that NUV2XLS_TELEMETRY names.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryStore.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

class TSqliteTelemetryLink : public TTelemetryLink {
 public:
  // The store file for a server name; empty when the name cannot name a file
  // in the store folder (empty, ".", "..", or with a "/").
  static std::string StorePath(const char* server);

  TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) override;
  int rlkIsConnected(TLinkHandle handle) override;
  int rlkSystemTime(TLinkHandle handle, char* buffer, int) override;
  void rlkDisconnect(TLinkHandle handle) override;
  std::string ConnectError() const override { return connectError_; }

  // Opens the store again when the file at its path was replaced; then one
  // read transaction until EndReportReads.
  void BeginReportReads(TLinkHandle handle) override;
  void EndReportReads(TLinkHandle handle) noexcept override;

  float rlkAnalog(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point, const char* timeText,
                  uint16_t parameter) override;
  int rlkAccumFull(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point, TAccumRecord* record,
                   const char* timeText) override;
  int16_t rlkStatus(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point) override;
  void ReadArchiveSeries(TLinkHandle handle, TSeriesValue what, uint16_t channel, uint16_t rtu, uint16_t point,
                         uint16_t parameter, const char* const* timeTexts, int count, float* out) override;

  TClassDataBlock* rlkGetStatusClassData(TLinkHandle handle, int count, const uint16_t* addresses) override;

  int16_t rlkEventLog(TLinkHandle handle, const char* fromText, const char* toText, uint16_t classMask,
                      TRawEvent* buffer, int capacity, uint32_t* cursor) override;
  void* rlkEventLogByIndex(TLinkHandle handle, uint32_t index, uint32_t timeValue, uint32_t* outValue) override;

  int rlkGetObjectName(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                       char* buffer, int size) override;
  int rlkGetObjectNameEx(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                         uint16_t setpoint, char* buffer, int size) override;
  int rlkGetObjectProperties(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                             char* buffer, int size) override;

  const char* rlkDecodeTcError(uint8_t code) override;
  int rlkDriverCall(TLinkHandle handle, uint32_t value, uint16_t a, uint16_t b) override;
  void rlkFreeMemory(void* memory) override;

  uint32_t String2Utime(const char* text) override;
  void Utime2Str(uint32_t value, char* buffer) override;

  int rbcOpenTable(int database, const char* location1, const char* location2, const char* table) override;
  int rbcSetWhere(int database, int table, uint32_t field1, uint32_t field2From, uint32_t field2To) override;
  int rbcFindStr(int database, int table, void* record, int size) override;

 private:
  TTelemetryStore* Find(TLinkHandle handle);
  // The store of the latest connection: the calls without a handle use it.
  TTelemetryStore* Latest() { return Find(latest_); }
  // Archive time text to Unix seconds.
  bool ParseTime(const char* text, int64_t& unix);
  // The bounds of an event range: every batch of a query passes the same two
  // texts, read once per query rather than once per batch.
  bool ParseRange(const char* fromText, const char* toText, int64_t& from, int64_t& to);

  std::map<TLinkHandle, std::unique_ptr<TTelemetryStore>> stores_;
  TLinkHandle nextHandle_ = 1;
  TLinkHandle latest_ = 0;
  std::string connectError_;
  TLocalTimeConverter converter_;
  struct TRange {
    bool Valid = false;
    std::string From, To;
    int64_t FromUnix = 0, ToUnix = 0;
  } range_;
  std::string tcErrorText_;
  struct TWhere {
    bool Set = false;
    uint32_t Field1 = 0, From = 0, To = 0;
  } alarmsWhere_;
};

} // namespace nuv2xls
