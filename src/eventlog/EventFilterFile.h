// Filter files (.flt): INI files with the section "EventFilter" and one
// sub-section per line list, read key by key so that absent keys keep the
// filter's previous state.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "eventlog/EventFilter.h"
#include "platform/Printer.h"

namespace nuv2xls {

class EFilterName : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// programFolder/Reports/Filters/<name>.flt. A name that could leave that
// folder (a path separator, "..", a NUL) throws EFilterName.
std::string FilterFilePath(std::string_view programFolder, std::string_view name);

// Reads a filter file into the controls and applies them. False (nothing
// changed) when its FormVersion is below 0. A missing file reads as if every
// key were absent.
bool ReadFilterFile(TfrmEventFilter& filter, const std::string& path);

// ReadFilterFile with the log lines: the path, then every class check.
void LoadFilterFile(TfrmEventFilter& filter, const std::string& path, TPrinter& printer);

// Writes the controls; false when the file cannot be written.
[[nodiscard]] bool SaveFilterFile(TfrmEventFilter& filter, const std::string& path);

}  // namespace nuv2xls
