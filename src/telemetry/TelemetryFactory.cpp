#include "telemetry/TelemetryFactory.h"

#include "telemetry/SqliteTelemetryLink.h"

namespace nuv2xls {

std::unique_ptr<TTelemetryLink> CreateTelemetryLink() { return std::make_unique<TSqliteTelemetryLink>(); }

} // namespace nuv2xls
