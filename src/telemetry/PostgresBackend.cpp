/*
 * Binds the generic plug-in loader to the PostgreSQL function table, its error class and message
 * prefix.
 */
#include "telemetry/PostgresBackend.h"

#include "platform/Plugin.h"
#include "telemetry/TelemetryError.h"

namespace nuv2xls {

const TPostgresBackend& PostgresBackend() {
  return PluginTable<TPostgresBackend, ETelemetryError>(kPostgresPluginFile, kPostgresPluginEntry, "PostgreSQL: ");
}

}  // namespace nuv2xls
