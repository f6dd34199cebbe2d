// The PostgreSQL backend of the telemetry link, in the plug-in
// nuv2xls-postgresql.so (with libpq): loaded on first use, that is only
// when NUV2XLS_TELEMETRY names PostgreSQL.
#pragma once
#include <memory>
#include <string>

#include "telemetry/EventLogWriter.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

struct TPostgresBackend {
  std::unique_ptr<TTelemetryLink> (*CreateLink)(const std::string& connection);
  std::unique_ptr<TEventLogWriter> (*CreateEventLogWriter)(const std::string& connection, const std::string& server);
};

constexpr const char* kPostgresPluginFile = "nuv2xls-postgresql.so";
// The plug-in's extern "C" function that gives its backend:
// const TPostgresBackend* nuv2xls_postgres_backend().
constexpr const char* kPostgresPluginEntry = "nuv2xls_postgres_backend";

// Throws ETelemetryError naming the file when the plug-in cannot be loaded.
const TPostgresBackend& PostgresBackend();

}  // namespace nuv2xls
