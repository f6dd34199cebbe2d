// The backend the task runs on: PostgreSQL when NUV2XLS_TELEMETRY names a
// database (telemetry/TelemetrySetting.h), else the embedded store.
#pragma once
#include <memory>

#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

std::unique_ptr<TTelemetryLink> CreateTelemetryLink();

}  // namespace nuv2xls
