// Plug-ins: shared modules the programs load only when a setting needs them
// (the PostgreSQL backend), so that a program without that setting neither
// loads nor links their libraries. They lie in lib/nuv2xls/ beside the
// programs' bin/: /usr/lib/nuv2xls/ installed, <build>/lib/nuv2xls/ in a build.
#pragma once
#include <string>

namespace nuv2xls {

// The path of a plug-in by its file name ("nuv2xls-postgresql.so").
std::string PluginPath(const std::string& fileName);

// The address of the plug-in's entry (an extern "C" function), loading the
// plug-in on first use and keeping it loaded; nullptr with error set when the
// file cannot be loaded or has no such entry.
void* PluginEntry(const std::string& fileName, const char* entry, std::string& error);

// The table of functions a plug-in's entry gives (entry: `const TTable* ()`),
// loaded at the first call that succeeds and kept; every thread sees the same
// table. Throws TError(prefix + why) while the plug-in cannot be loaded.
template <class TTable, class TError>
const TTable& PluginTable(const std::string& fileName, const char* entry, const std::string& prefix) {
  static const TTable& table = [&]() -> const TTable& {
    std::string error;
    void* address = PluginEntry(fileName, entry, error);
    if (!address) throw TError(prefix + error);
    return *reinterpret_cast<const TTable* (*)()>(address)();
  }();
  return table;
}

}  // namespace nuv2xls
