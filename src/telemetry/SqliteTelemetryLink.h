// The telemetry link served from embedded SQLite stores: machine "." and a
// server name open Telemetry/<server>.db in the program's folder, or the file
// that NUV2XLS_TELEMETRY names.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/StoreTelemetryLink.h"
#include "telemetry/TelemetryStore.h"

namespace nuv2xls {

class TSqliteTelemetryLink : public TStoreTelemetryLink<TSqliteTelemetryLink, TTelemetryStore> {
 public:
  // The store file for a server name; empty when the name cannot name a file
  // in the store folder (empty, ".", "..", or with a "/").
  static std::string StorePath(const char* server);

  TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) override;
  int rlkIsConnected(TLinkHandle handle) override;
  void rlkDisconnect(TLinkHandle handle) override;

  // Opens the store again when the file at its path was replaced; then one
  // read transaction until EndReportReads.
  void BeginReportReads(TLinkHandle handle) override;
  void EndReportReads(TLinkHandle handle) noexcept override;

 private:
  friend class TStoreTelemetryLink<TSqliteTelemetryLink, TTelemetryStore>;
  TTelemetryStore* Store(TLinkHandle handle);
  // Throws ETelemetryError when the store cannot read the range.
  std::vector<TArchiveRow> ArchiveRows(TTelemetryStore& store, int kind, uint16_t channel, uint16_t rtu, uint16_t point,
                                       int archive, int64_t after, int64_t upTo);

  std::map<TLinkHandle, std::unique_ptr<TTelemetryStore>> stores_;
};

}  // namespace nuv2xls
