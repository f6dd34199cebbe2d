// Runs a command line through the shell, as scripts run the programs: its
// exit code and standard output.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace nuv2xls::test {

struct TRun {
  int code = -1;
  std::string out;  // standard output (and error, when the command line says 2>&1)
  std::string err;  // standard error, when the caller asked for it apart
};

inline TRun RunCommand(const std::string& command) {
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace nuv2xls::test
