/*
 * Chooses the telemetry backend from the setting: a connection text selects PostgreSQL, its
 * absence SQLite. No connection is requested here; callers use rlkConnect.
 */
#include "telemetry/TelemetryFactory.h"

#include "telemetry/PgTelemetryLink.h"
#include "telemetry/SqliteTelemetryLink.h"
#include "telemetry/TelemetrySetting.h"

namespace nuv2xls {

std::unique_ptr<TTelemetryLink> CreateTelemetryLink() {
  if (std::optional<std::string> connection = PostgresConnectionText(TelemetrySetting()))
    return std::make_unique<TPgTelemetryLink>(*connection);
  return std::make_unique<TSqliteTelemetryLink>();
}

}  // namespace nuv2xls
