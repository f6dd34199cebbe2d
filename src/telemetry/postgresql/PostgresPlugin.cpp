// The entry of the plug-in nuv2xls-postgresql.so: the PostgreSQL link and
// event log writer, built over libpq.
#include "telemetry/PgEventLogWriter.h"
#include "telemetry/PgTelemetryLink.h"
#include "telemetry/PostgresBackend.h"

namespace {

using namespace nuv2xls;

std::unique_ptr<TTelemetryLink> CreateLink(const std::string& connection) {
  return std::make_unique<TPgTelemetryLink>(connection);
}

std::unique_ptr<TEventLogWriter> CreateEventLogWriter(const std::string& connection, const std::string& server) {
  return std::make_unique<TPgEventLogWriter>(connection, server);
}

const TPostgresBackend kBackend{CreateLink, CreateEventLogWriter};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TPostgresBackend* nuv2xls_postgres_backend() {
  return &kBackend;
}
