// Imports one CSV file into a store, all rows or none (one transaction).
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace nuv2xls {

// The names of the CSV kinds: points, values, archives, archive-defs, classes,
// setpoints, alarms, tc-errors, messages, events.
const std::vector<std::string>& ImportKinds();

// Returns the number of rows imported. Throws ECsvError (bad input: file and
// line named) or EStoreError; the store is then unchanged. Notes about texts
// that the link will deliver cut go to notes.
int ImportCsv(const std::string& storePath, const std::string& kind, const std::string& csvPath, std::ostream& notes);

}  // namespace nuv2xls
