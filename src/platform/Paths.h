// Where the program's files live.
#pragma once
#include <string>
#include <string_view>

namespace nuv2xls {

// The folder of the running executable, or the folder named by the
// environment variable NUV2XLS_HOME when it is set and not empty. No trailing "/".
std::string ProgramFolder();

// The program folder of the installed instance for a telemetry server, as the
// package's service unit sets it: /var/lib/nuv2xls/SERVER.
constexpr const char* kInstanceFoldersRoot = "/var/lib/nuv2xls";
std::string InstanceProgramFolder(std::string_view server);

// a + "/" + b, without doubling a separator.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace nuv2xls
