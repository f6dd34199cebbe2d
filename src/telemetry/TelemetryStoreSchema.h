// The layout of the embedded telemetry store (one SQLite file per server).
#pragma once
#include <cstdint>
#include <string>

#include "telemetry/SqliteStatement.h"

namespace nuv2xls {

// Point kinds as the store keys them; status and analog match the object kinds
// of the name calls, accumulators have their own address space.
constexpr int kStorePointStatus = 0x8000;
constexpr int kStorePointAnalog = 0x8001;
constexpr int kStorePointAccumulator = 0x8002;

constexpr const char* kStoreFormatName = "nuv2xls-telemetry";
constexpr int kStoreFormatVersion = 1;

// The default archive: minute values; archive numbers are the rlkAnalog parameter.
constexpr int kDefaultArchive = 0;
constexpr int kDefaultArchiveStep = 60;

// The statements that create an empty store (tables, indexes, the format
// marks and the default archive).
const char* TelemetryStoreSchemaSql();

// Creates the schema in an empty database; false with a message on failure.
bool CreateTelemetryStoreSchema(TSqliteDatabase& db, std::string& error);

}  // namespace nuv2xls
