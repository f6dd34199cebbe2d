// Lists the events of a time range that a store holds, one line each, with
// the fields each type carries.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace nuv2xls {

// Events whose time lies in [from, to] (Unix seconds, both included), in the
// order the link delivers them. Throws EStoreError when the store cannot be read.
void ShowEvents(const std::string& path, int64_t from, int64_t to, std::ostream& out);

}  // namespace nuv2xls
