// A demo store for trying the task on the report templates: named points at
// the addresses the templates link to, minute archives and events of every type.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace nuv2xls {

struct TDemoRange {
  int64_t From = 0;  // Unix seconds, inclusive
  int64_t To = 0;
};

// From local midnight of yesterday up to now (whole minutes).
TDemoRange DefaultDemoRange(int64_t now);

// Writes a new store at path (an existing file is replaced only when the new
// one is complete). Throws EStoreError.
void BuildDemoStore(const std::string& path, const TDemoRange& range, std::ostream& log);

}  // namespace nuv2xls
