// Prints what a store holds: counts, points with their current values,
// archives with their time spans, classes and events by type.
#pragma once
#include <ostream>
#include <string>

namespace nuv2xls {

// Throws EStoreError when the file is not a readable store.
// shownName: how the store is named in the first line (the path when empty).
void ShowStore(const std::string& path, std::ostream& out, const std::string& shownName = {});

}  // namespace nuv2xls
