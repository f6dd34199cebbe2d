/*
 * Reads the telemetry setting from the environment and tells a PostgreSQL connection text from a
 * file path by its scheme prefix.
 */
#include "telemetry/TelemetrySetting.h"

#include <cstdlib>

namespace nuv2xls {

std::string TelemetrySetting() {
  const char* value = std::getenv(kTelemetrySettingName);
  return value ? value : "";
}

std::optional<std::string> PostgresConnectionText(std::string_view setting) {
  for (std::string_view scheme : {"postgresql:", "postgres:"}) {
    if (setting.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = setting.substr(scheme.size());
    if (rest.substr(0, 2) == "//") return std::string(setting);  // a URI, as libpq takes it
    // "postgres:service=telemetry" gives "service=telemetry"; the prefix is not part of key=value
    // syntax.
    return std::string(rest);
  }
  return std::nullopt;
}

}  // namespace nuv2xls
