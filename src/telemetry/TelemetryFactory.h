// The backend the task runs on: PostgreSQL when NUV2XLS_TELEMETRY names a
// database (telemetry/TelemetrySetting.h), else the embedded store.
#pragma once
#include <memory>

#include <string>

#include "telemetry/EventLogWriter.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

std::unique_ptr<TTelemetryLink> CreateTelemetryLink();

// The writer of acknowledgements into the same store the link reads for the
// server. Throws EEventLogWrite; its message never quotes a PostgreSQL setting.
std::unique_ptr<TEventLogWriter> CreateEventLogWriter(const std::string& server);

// The store of the server as a journal line may name it: the file, or
// "PostgreSQL schema SRV" (never the setting, which may name hosts and users).
std::string StoreDescription(const std::string& server);

}  // namespace nuv2xls
