// The backend the task runs on: the embedded store unless another is built in.
#pragma once
#include <memory>

#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

std::unique_ptr<TTelemetryLink> CreateTelemetryLink();

} // namespace nuv2xls
