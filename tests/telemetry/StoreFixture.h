// Test stores built by the nuv2xls-store tool from the CSV files in data/.
#pragma once
#include <string>
#include <vector>

#include "support/ShellWords.h"

namespace nuv2xls::test {

struct TToolResult {
  int ExitCode = -1;
  std::string Output;  // stdout and stderr
};

// Runs nuv2xls-store with the arguments (each passed as one word).
TToolResult RunStoreTool(const std::vector<std::string>& args);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string DataFile(const std::string& name);

// Creates a store at path and imports every fixture file of data/ into it.
void BuildFixtureStore(const std::string& path);

}  // namespace nuv2xls::test
