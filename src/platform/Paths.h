// Where the program's files live.
#pragma once
#include <string>
#include <string_view>

namespace nuv2xls {

// The folder of the running executable, or the folder named by the
// environment variable NUV2XLS_HOME when it is set and not empty. No trailing "/".
std::string ProgramFolder();

// a + "/" + b, without doubling a separator.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace nuv2xls
