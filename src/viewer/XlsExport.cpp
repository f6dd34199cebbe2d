/*
 * Turns event records into the bytes of a downloadable file, either a workbook or CSV text. The
 * workbook path writes a built-in template to a private temporary folder, has the engine load,
 * fill and save it, and reads the result back. The CSV path builds its text in memory and applies
 * no row limit. Both take captions and cell texts from the same functions, so their columns agree.
 */
#include "viewer/XlsExport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "viewer/ViewerAssets.h"
#include "viewer/ViewerSession.h"

namespace nuv2xls {

namespace {

// A private folder in the temporary folder (mode 0700), removed with its files.
class TTempFolder {
 public:
  TTempFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/nuv2xls-events-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder " + pattern);
    path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace

size_t ExportRowLimit(TWorkbookFormat format) {
  return format == TWorkbookFormat::Xlsx ? kMaxXlsxExportRows : kMaxExportRows;
}

std::string ExportRecordsWorkbook(const std::vector<TEventLogRecord*>& records, const std::string& title,
                                  TWorkbookFormat format) {
  // Declared first and so destroyed last, after the engine and the streams are done with the
  // files.
  const TTempFolder folder;
  const bool xlsx = format == TWorkbookFormat::Xlsx;
  const std::string templateFile = folder.File(xlsx ? "template.xlsx" : "template.xls");
  const std::string outputFile = folder.File(xlsx ? "export.xlsx" : "export.xls");
  {
    const std::string_view bytes = ExportTemplate(format);
    std::ofstream out(templateFile, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out a write error, such as a full disk, here; the block's end then closes
    // the file before the engine loads it.
    if (!out.flush()) throw std::runtime_error("cannot write " + templateFile);
  }
  const std::unique_ptr<TExcelFile> book = CreateFacadeFor(format);
  book->CreateWorkbook();
  book->LoadFromFile(templateFile);
  book->SelectSheet(1);
  book->PutCellValue(1, 1, TVariant(title));
  for (int c = 0; c < kColumnCount; ++c) book->PutCellValue(2, c + 1, TVariant(ColumnCaption(c)));
  const size_t rows = std::min(records.size(), ExportRowLimit(format));
  for (size_t i = 0; i < rows; ++i) {
    // Engine rows count from 1 and two are taken: record 0 goes to row 3, and the last .xls
    // record, 65533, to row 65536.
    const int row = static_cast<int>(i) + 3;
    // The running number is a number, so that the sheet sorts and sums it.
    book->PutCellValue(row, 1, TVariant(static_cast<double>(records[i]->Id)));
    for (int c = 1; c < kColumnCount; ++c) book->PutCellValue(row, c + 1, TVariant(CellText(*records[i], c)));
  }
  book->SaveToFile(outputFile);
  book->ReleaseWorkbook();
  std::ifstream in(outputFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as empty, so a missing output ends here too.
  if (bytes.empty()) throw std::runtime_error("the workbook engine wrote nothing");
  return bytes;
}

}  // namespace nuv2xls

namespace nuv2xls {

namespace {

std::string CsvField(const std::string& text) {
  // Only a field with a separator, quote or line break is quoted; a comma alone needs nothing.
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // A quote inside the field is doubled: a"b becomes "a""b".
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string ExportRecordsCsv(const std::vector<TEventLogRecord*>& records, const std::string& title) {
  std::string out = "\xEF\xBB\xBF" + CsvField(title) + "\r\n";
  for (int c = 0; c < kColumnCount; ++c) out.append(c ? ";" : "").append(CsvField(ColumnCaption(c)));
  out += "\r\n";
  for (const TEventLogRecord* r : records) {
    for (int c = 0; c < kColumnCount; ++c) out.append(c ? ";" : "").append(CsvField(CellText(*r, c)));
    out += "\r\n";
  }
  return out;
}

}  // namespace nuv2xls
