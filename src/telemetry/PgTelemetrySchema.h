// The layout of a telemetry store on PostgreSQL: one schema per telemetry
// server, holding the tables of the embedded store's format version 1.
#pragma once
#include <string>
#include <string_view>

namespace nuv2xls {

// sql with every "{s}" replaced by the quoted schema name.
std::string PgSchemaSql(std::string_view sql, std::string_view quotedSchema);

// The statements that create the schema and its empty store (tables, keys,
// the format marks and the default archive).
std::string PgTelemetrySchemaSql(std::string_view quotedSchema);

// The tables of the store in an order that keeps references satisfied.
const char* const* PgTelemetryTables();

}  // namespace nuv2xls
