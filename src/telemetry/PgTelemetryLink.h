// The telemetry link served from PostgreSQL: the setting names the database,
// the server name its schema, and a machine "\\HOST" the database host when
// the setting names none. One report's reads run in one read-only
// transaction; a session lost on the way is opened again by the next report.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/PgConnection.h"
#include "telemetry/PgTelemetryStore.h"
#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

// A statement that runs longer is cancelled by the server, unless the site
// set statement_timeout itself (role, database, service file or PGOPTIONS).
constexpr int kDefaultStatementTimeoutMs = 30000;
// How much longer than that the client waits for a server that does not answer at all.
constexpr int kClientDeadlineMarginMs = 10000;

class TPgTelemetryLink : public TTelemetryLink {
 public:
  // connection: a libpq URI or key=value connection string (no password in it).
  explicit TPgTelemetryLink(std::string connection);

  // libpq's keyword/value pairs for a connection to the setting's database;
  // false with a message (never a part of the setting) when it cannot be used.
  static bool ConnectParameters(const std::string& connection, const std::string& machine,
                                std::vector<std::string>& keywords, std::vector<std::string>& values,
                                std::string& error);

  std::string ConnectError() const override { return connectError_; }

  TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) override;
  int rlkIsConnected(TLinkHandle handle) override;
  int rlkSystemTime(TLinkHandle handle, char* buffer, int) override;
  void rlkDisconnect(TLinkHandle handle) override;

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
  struct TSession {
    std::vector<std::string> Keywords, Values;
    TPgConnection Connection;
    std::unique_ptr<TPgTelemetryStore> Store;
    bool InReport = false;
  };
  // Opens the session's connection and reads the store's tables; throws ETelemetryError.
  void Open(TSession& session);
  TSession* Find(TLinkHandle handle);
  TPgTelemetryStore* Store(TLinkHandle handle);
  TPgTelemetryStore* Latest() { return Store(latest_); }
  bool ParseTime(const char* text, int64_t& unix);

  std::string connection_;
  std::string connectError_;
  std::map<TLinkHandle, std::unique_ptr<TSession>> sessions_;
  TLinkHandle nextHandle_ = 1;
  TLinkHandle latest_ = 0;
  TLocalTimeConverter converter_;
  std::string tcErrorText_;
  struct TWhere {
    bool Set = false;
    uint32_t Field1 = 0, From = 0, To = 0;
  } alarmsWhere_;
};

} // namespace nuv2xls
