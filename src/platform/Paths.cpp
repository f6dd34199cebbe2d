/*
 * Finds the program's folder from the environment or, failing that, from the kernel's link to the
 * running executable, and joins paths by plain text.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace nuv2xls {

std::string ProgramFolder() {
  if (const char* home = std::getenv("NUV2XLS_HOME"); home && *home) {
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

std::string InstanceProgramFolder(std::string_view server) { return JoinPath(kInstanceFoldersRoot, server); }

std::string JoinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  // An empty a adds no separator, and b loses its leading ones, so "" and "/x" give "x".
  if (!out.empty() && out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

}  // namespace nuv2xls
