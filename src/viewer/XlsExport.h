// "Сохранить в Excel": rows of the list written as an .xls workbook by the
// project's workbook engine, into a built-in empty template; and as CSV.
#pragma once
#include <string>
#include <vector>

#include "eventlog/EventLogRecord.h"

namespace nuv2xls {

// A sheet holds 65536 rows: the title and the header take two.
constexpr size_t kMaxExportRows = 65534;

// The workbook's bytes: a title line, the column captions, then one row per
// record (at most kMaxExportRows). Throws on a failure of the engine or of
// the temporary files.
std::string ExportRecordsXls(const std::vector<TEventLogRecord*>& records, const std::string& title);

// The rows as CSV for a spreadsheet of a Russian locale: UTF-8 with a byte
// order mark, ";" between fields, CRLF lines; the title line and the
// column captions first.
std::string ExportRecordsCsv(const std::vector<TEventLogRecord*>& records, const std::string& title);

}  // namespace nuv2xls
