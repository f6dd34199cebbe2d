/*
 * Works out the plug-in folder from the executable's own place and resolves an entry with dlopen
 * and dlsym.
 */
#include "platform/Plugin.h"

#include <dlfcn.h>

#include <filesystem>

namespace nuv2xls {

std::string PluginPath(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An executable in /usr/bin leads to /usr/lib/nuv2xls; /usr/bin is also assumed when the link
  // cannot be read.
  const std::filesystem::path bin = ec ? std::filesystem::path("/usr/bin") : exe.parent_path();
  return (bin.parent_path() / "lib" / "nuv2xls" / fileName).string();
}

void* PluginEntry(const std::string& fileName, const char* entry, std::string& error) {
  const std::string path = PluginPath(fileName);
  // Never closed: the objects it makes live as long as the program.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  void* address = ::dlsym(module, entry);
  if (!address) error = "the plug-in " + path + " has no entry " + entry;
  return address;
}

}  // namespace nuv2xls
