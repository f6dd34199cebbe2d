#include "telemetry/PostgresBackend.h"

#include "platform/Plugin.h"
#include "telemetry/TelemetryError.h"

namespace nuv2xls {

const TPostgresBackend& PostgresBackend() {
  static const TPostgresBackend* backend = nullptr;
  if (!backend) {
    std::string error;
    void* entry = PluginEntry(kPostgresPluginFile, kPostgresPluginEntry, error);
    if (!entry) throw ETelemetryError("PostgreSQL: " + error);
    backend = reinterpret_cast<TPostgresBackendEntry>(entry)();
  }
  return *backend;
}

}  // namespace nuv2xls
