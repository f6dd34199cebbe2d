// The setting that chooses the telemetry backend: NUV2XLS_TELEMETRY names an
// embedded store file, or a PostgreSQL database by a libpq URI
// ("postgresql://...", "postgres://...") or by a libpq key=value connection
// string after "postgresql:" (for example "postgresql:service=telemetry").
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nuv2xls {

constexpr const char* kTelemetrySettingName = "NUV2XLS_TELEMETRY";

// The setting's value; empty when it is not set.
std::string TelemetrySetting();

// The libpq connection text the setting names; nothing when it names a file.
std::optional<std::string> PostgresConnectionText(std::string_view setting);

}  // namespace nuv2xls
