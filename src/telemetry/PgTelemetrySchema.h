// The layout of a telemetry store on PostgreSQL: one schema per telemetry
// server, holding the tables of the embedded store's format version 1.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace nuv2xls {

// PostgreSQL cuts longer identifiers, which would make two servers one schema.
constexpr size_t kMaxPgSchemaNameBytes = 63;
// Why a server name cannot name a schema.
constexpr const char* kPgServerNameRule = "Имя сервера не годится для имени схемы PostgreSQL (1..63 байта UTF-8)";

// True when the server's name can be its schema's name as it stands:
// 1..63 bytes of valid UTF-8.
bool IsPgServerName(std::string_view name);

// A name as an SQL identifier: in double quotes, inner ones doubled.
std::string PgQuotedIdentifier(std::string_view name);

// sql with every "{s}" replaced by the quoted schema name.
std::string PgSchemaSql(std::string_view sql, std::string_view quotedSchema);

// The statements that create the schema and its empty store (tables, keys,
// the format marks and the default archive).
std::string PgTelemetrySchemaSql(std::string_view quotedSchema);

// The tables of the store in an order that keeps references satisfied.
const char* const* PgTelemetryTables();

}  // namespace nuv2xls
