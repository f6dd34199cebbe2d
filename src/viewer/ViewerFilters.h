// Filter files of Reports/Filters as the page lists, loads and saves them:
// names checked as for reports, saves through a temporary file and a rename.
#pragma once
#include <string>
#include <vector>

#include "eventlog/EventFilter.h"

namespace nuv2xls {

// The names (without ".flt") of the filter files, in byte order.
std::vector<std::string> ListFilterNames(const std::string& programFolder);

// The file of a filter name; throws ERequestError for a name that is empty,
// too long, not UTF-8, holds a control character, a path separator or "..".
std::string CheckedFilterPath(const std::string& programFolder, const std::string& name);

// Reads the file into the filter (absent keys keep its controls). Throws
// ERequestError when there is no such file or it is ignored (FormVersion below 0).
void LoadNamedFilter(TfrmEventFilter& filter, const std::string& programFolder, const std::string& name);

// Compiles the patterns of the filter's lists as a query would reach them;
// throws ERegExpr for the first that does not compile.
void CheckFilterPatterns(const TfrmEventFilter& filter);

// Writes the filter's controls under the name. The old file, if any, is
// replaced only by a complete new one; its other keys are kept. Throws
// ERequestError on failure.
void SaveNamedFilter(TfrmEventFilter& filter, const std::string& programFolder, const std::string& name);

}  // namespace nuv2xls
