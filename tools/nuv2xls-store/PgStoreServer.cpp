// The "pg:SERVER" argument, and PgStore.h's commands through the plug-in.
#include "PgStore.h"
#include "PgStoreCommands.h"
#include "StoreWriter.h"
#include "platform/Encoding.h"
#include "platform/Plugin.h"
#include "telemetry/PgTelemetrySchema.h"

namespace nuv2xls {

namespace {

// Each forwarder below fetches the function table through here at the moment it is called, so a
// command that works only on a store file never asks for the plug-in.
const TPgStoreCommands& Commands() {
  return PluginTable<TPgStoreCommands, EStoreError>(kPgStorePluginFile, kPgStorePluginEntry, "PostgreSQL: ");
}

}  // namespace

// "pg:plant1" gives "plant1" and "store.db" gives nothing. The prefix is case-sensitive, and a
// store shorter than three characters simply compares unequal. A file whose own name starts with
// "pg:" has to be given with a path, as "./pg:x".
std::optional<std::string> PgStoreServer(const std::string& store) {
  if (store.compare(0, 3, "pg:") != 0) return std::nullopt;
  const std::string server = store.substr(3);
  // The argument is quoted only when its bytes are UTF-8, so the message itself stays valid text.
  // The byte count leaves out the prefix: 70 for "pg:" and 70 letters.
  if (!IsPgServerName(server))
    throw EStoreError(std::string(kPgServerNameRule) + ": " +
                      (IsValidUtf8(server) ? "\"" + store + "\" has " + std::to_string(server.size()) + " bytes"
                                           : std::string("pg: is followed by bytes that are not UTF-8")));
  // The schemas of the database itself and of every other application.
  if (server == "public" || server == "information_schema" || server.compare(0, 3, "pg_") == 0)
    throw EStoreError(store + ": the schema \"" + server + "\" belongs to the database, not to a telemetry server");
  return server;
}

void CreatePgStore(const std::string& server) { Commands().Create(server); }

int ImportPgCsv(const std::string& server, const std::string& kind, const std::string& csvPath, std::ostream& notes) {
  return Commands().ImportCsv(server, kind, csvPath, notes);
}

void ShowPgStore(const std::string& server, std::ostream& out) { Commands().Show(server, out); }

// An empty value is handed on as it is, not turned into an empty string.
void SetPgServerTime(const std::string& server, const std::optional<std::string>& value) {
  Commands().SetServerTime(server, value);
}

void BuildPgDemoStore(const std::string& server, const TDemoRange& range, std::ostream& log) {
  Commands().BuildDemo(server, range, log);
}

void ReplacePgStore(const std::string& server, const std::string& path) { Commands().Replace(server, path); }

}  // namespace nuv2xls
