// The report tests' store on PostgreSQL: the rows of an embedded test store
// copied into a schema of the run's test server (or of a server a test starts
// for itself and can stop and start again), read through the real link.
#pragma once
#include <memory>
#include <string>

#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls::test {

// NUV2XLS_TELEMETRY for the server whose state file pg_test_server.sh wrote;
// empty when that server is not running.
std::string PgSettingOf(const std::string& stateFile);
// The same for the server ctest starts for the run (the fixture pg_server).
std::string SharedPgSetting();

// A server of one test: a fresh cluster, removed with the object.
class TOwnPgServer {
 public:
  TOwnPgServer();  // throws when the server does not start
  ~TOwnPgServer();
  TOwnPgServer(const TOwnPgServer&) = delete;
  TOwnPgServer& operator=(const TOwnPgServer&) = delete;
  std::string Setting() const { return PgSettingOf(stateFile_); }
  void Halt();    // the server stopped: every session is cut
  void Resume();  // the same cluster, its rows kept

 private:
  void Run(const char* action);
  std::string folder_, stateFile_;
};

// The rows of the embedded store at storePath in the schema of server, in the
// database that setting names; the schema is dropped with the object.
class TPgStoreCopy {
 public:
  TPgStoreCopy(const std::string& setting, const std::string& storePath, const std::string& server);
  ~TPgStoreCopy();
  TPgStoreCopy(const TPgStoreCopy&) = delete;
  TPgStoreCopy& operator=(const TPgStoreCopy&) = delete;

  const std::string& Server() const { return server_; }
  // A link of CreateTelemetryLink() connected to the copy, and its status classes.
  TTelemetryLink& Link();
  TLinkHandle Handle();
  const StatusClassCatalogue& Classes();

 private:
  std::string setting_, server_;
  std::unique_ptr<TTelemetryLink> link_;
  TLinkHandle handle_ = 0;
  StatusClassCatalogue classes_;
};

}  // namespace nuv2xls::test
