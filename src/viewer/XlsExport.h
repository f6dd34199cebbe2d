// "Сохранить в Excel": rows of the list written as a workbook (.xls or .xlsx)
// by the project's workbook engines, into a built-in empty template; and as CSV.
#pragma once
#include <string>
#include <vector>

#include "eventlog/EventLogRecord.h"
#include "xlsx/WorkbookFile.h"

namespace nuv2xls {

// An .xls sheet holds 65536 rows, an .xlsx sheet 1048576: the title and the
// header take two.
constexpr size_t kMaxExportRows = 65534;
constexpr size_t kMaxXlsxExportRows = 1048574;

// How many rows of the list a workbook of that format takes.
size_t ExportRowLimit(TWorkbookFormat format);

// The workbook's bytes: a title line, the column captions, then one row per
// record (at most ExportRowLimit). Throws on a failure of the engine or of
// the temporary files.
std::string ExportRecordsWorkbook(const std::vector<TEventLogRecord*>& records, const std::string& title,
                                  TWorkbookFormat format);

// The rows as CSV for a spreadsheet of a Russian locale: UTF-8 with a byte
// order mark, ";" between fields, CRLF lines; the title line and the
// column captions first.
std::string ExportRecordsCsv(const std::vector<TEventLogRecord*>& records, const std::string& title);

}  // namespace nuv2xls
