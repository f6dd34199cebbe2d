// Deleting reports older than the retention period, judged by creation time.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Printer.h"
#include "task/Templates.h"

namespace nuv2xls {

// A file time (Unix seconds and nanoseconds) as a local date-time: 0 for a
// zero time, the current local time when it cannot be converted.
TDateTime FileTimeToLocalDateTime(int64_t seconds, int32_t nanoseconds, TClock& clock);

// Deletes the *.xls entries of every template's report folder created
// strictly before threshold; returns the deletions attempted.
int DeleteOutdatedReports(const TTemplates& templates, const std::string& reportsFolder, TDateTime threshold,
                          TPrinter& printer, TClock& clock);

// Removes what saves cut short left in the report folders: files named
// <report>.xls.tmp<pid> whose process is gone. Returns how many went.
int DeleteLeftoverSaves(const TTemplates& templates, const std::string& reportsFolder);

// reportsFolder + "/" + the template's file name without its extension.
std::string ReportFolderOf(const std::string& reportsFolder, const TTemplate& t);

// A name or path for the log: as is when UTF-8, else read as cp1251; control
// characters shown escaped ("\n", "\x01", "\u0085").
std::string DisplayText(const std::string& text);

}  // namespace nuv2xls
