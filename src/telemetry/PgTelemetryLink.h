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
#include "telemetry/StoreTelemetryLink.h"

namespace nuv2xls {

// A statement that runs longer is cancelled by the server, unless the site
// set statement_timeout itself (role, database, service file or PGOPTIONS).
constexpr int kDefaultStatementTimeoutMs = 30000;
// How much longer than that the client waits for a server that does not
// answer at all: as long again, from 1 s up to this.
constexpr int kClientDeadlineMarginMs = 10000;

class TPgTelemetryLink : public TStoreTelemetryLink<TPgTelemetryLink, TPgTelemetryStore> {
 public:
  // connection: a libpq URI or key=value connection string (no password in it).
  explicit TPgTelemetryLink(std::string connection);

  // libpq's keyword/value pairs for a connection to the setting's database;
  // false with a message (never a part of the setting) when it cannot be used.
  static bool ConnectParameters(const std::string& connection, const std::string& machine,
                                std::vector<std::string>& keywords, std::vector<std::string>& values,
                                std::string& error);

  TLinkHandle rlkConnect(const char* machine, const char* server, int, int, int) override;
  int rlkIsConnected(TLinkHandle handle) override;
  void rlkDisconnect(TLinkHandle handle) override;

  void BeginReportReads(TLinkHandle handle) override;
  void EndReportReads(TLinkHandle handle) noexcept override;
  std::string TakeWarning() override;

 private:
  friend class TStoreTelemetryLink<TPgTelemetryLink, TPgTelemetryStore>;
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
  std::vector<TArchiveRow> ArchiveRows(TPgTelemetryStore& store, int kind, uint16_t channel, uint16_t rtu,
                                       uint16_t point, int archive, int64_t after, int64_t upTo);

  std::string connection_;
  std::map<TLinkHandle, std::unique_ptr<TSession>> sessions_;
  std::string warning_;
};

}  // namespace nuv2xls
