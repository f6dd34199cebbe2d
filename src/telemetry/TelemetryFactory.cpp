/*
 * Chooses between the PostgreSQL plug-in and an embedded SQLite store from the telemetry setting.
 * The link, the writer and the description each read the setting anew, so they mean the same store
 * only while it stays unchanged.
 */
#include "telemetry/TelemetryFactory.h"

#include "telemetry/PostgresBackend.h"
#include "telemetry/SqliteTelemetryLink.h"
#include "telemetry/TelemetrySetting.h"

namespace nuv2xls {

std::unique_ptr<TTelemetryLink> CreateTelemetryLink() {
  // A setting that is not a PostgreSQL connection is left to rlkConnect, which takes it as a file
  // path.
  if (std::optional<std::string> connection = PostgresConnectionText(TelemetrySetting()))
    return PostgresBackend().CreateLink(*connection);
  return std::make_unique<TSqliteTelemetryLink>();
}

namespace {

// The file of an embedded store: the setting's, else the program folder's for the server.
std::string StoreFile(const std::string& server) {
  const std::string setting = TelemetrySetting();
  // Same precedence as in rlkConnect, so acknowledgements go to the file the link reads.
  return setting.empty() ? TSqliteTelemetryLink::StorePath(server.c_str()) : setting;
}

}  // namespace

std::unique_ptr<TEventLogWriter> CreateEventLogWriter(const std::string& server) {
  if (std::optional<std::string> connection = PostgresConnectionText(TelemetrySetting()))
    return PostgresBackend().CreateEventLogWriter(*connection, server);
  const std::string file = StoreFile(server);
  // Only a refused server name without a setting leads here.
  if (file.empty()) throw EEventLogWrite("no store for the server name \"" + server + "\"");
  return std::make_unique<TSqliteEventLogWriter>(file);
}

std::string StoreDescription(const std::string& server) {
  if (PostgresConnectionText(TelemetrySetting())) return "PostgreSQL schema " + server;
  return StoreFile(server);
}

}  // namespace nuv2xls
