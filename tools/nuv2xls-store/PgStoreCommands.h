// The tool's commands against a store on PostgreSQL live in the plug-in
// nuv2xls-store-postgresql.so (PgStore.cpp, with libpq), loaded only when a
// command names a "pg:SERVER" store; PgStore.h's functions call them.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "DemoStore.h"

namespace nuv2xls {

struct TPgStoreCommands {
  void (*Create)(const std::string& server);
  int (*ImportCsv)(const std::string& server, const std::string& kind, const std::string& csvPath, std::ostream& notes);
  void (*Show)(const std::string& server, std::ostream& out);
  void (*SetServerTime)(const std::string& server, const std::optional<std::string>& value);
  void (*BuildDemo)(const std::string& server, const TDemoRange& range, std::ostream& log);
  void (*Replace)(const std::string& server, const std::string& path);
};

constexpr const char* kPgStorePluginFile = "nuv2xls-store-postgresql.so";
// const TPgStoreCommands* nuv2xls_store_postgres_commands(), extern "C".
constexpr const char* kPgStorePluginEntry = "nuv2xls_store_postgres_commands";

}  // namespace nuv2xls
