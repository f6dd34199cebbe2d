// The PostgreSQL server the test run starts (pg_test_server.sh, a ctest
// fixture): its setting for NUV2XLS_TELEMETRY, a direct session for the
// tests' own statements, and stores made by the store tool.
#pragma once
#include <string>
#include <vector>

#include "telemetry/PgConnection.h"

namespace nuv2xls::test {

// The folder of the server's socket (empty when the server is not running).
std::string PgSocketFolder();
// "postgresql:host=... dbname=postgres user=..." for that server.
std::string PgSetting(const std::string& user = "nuv2xls");
// A session as the superuser; fails the test when it cannot connect.
void OpenPgSession(TPgConnection& session);
// A server name no other test process uses: base, then the process id.
std::string UniquePgServer(const std::string& base);
// Makes sure the schema "fixture" holds the fixture store (built once per run).
void EnsurePgFixtureStore();

}  // namespace nuv2xls::test
