// The tool's commands against a store on PostgreSQL ("pg:SERVER": the schema
// of that server in the database NUV2XLS_TELEMETRY names). Rows are checked
// exactly as for an embedded store by building them in a temporary one first,
// then sent with COPY in one transaction: all rows or none.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "DemoStore.h"

namespace nuv2xls {

// The server of a "pg:SERVER" store argument; nothing for a file.
std::optional<std::string> PgStoreServer(const std::string& store);

void CreatePgStore(const std::string& server);
int ImportPgCsv(const std::string& server, const std::string& kind, const std::string& csvPath, std::ostream& notes);
void ShowPgStore(const std::string& server, std::ostream& out);
void SetPgServerTime(const std::string& server, const std::optional<std::string>& value);
void BuildPgDemoStore(const std::string& server, const TDemoRange& range, std::ostream& log);
// Replaces the schema of server, in one transaction, with a copy of every row
// of the embedded store at path.
void ReplacePgStore(const std::string& server, const std::string& path);

}  // namespace nuv2xls
