#include "viewer/XlsExport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "viewer/ViewerAssets.h"
#include "viewer/ViewerSession.h"
#include "xls/XLSFile.h"

namespace nuv2xls {

namespace {

// A private folder in the temporary folder (mode 0700), removed with its files.
class TTempFolder {
 public:
  TTempFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/nuv2xls-events-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder " + pattern);
    path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace

std::string ExportRecordsXls(const std::vector<TEventLogRecord*>& records, const std::string& title) {
  const TTempFolder folder;
  const std::string templateFile = folder.File("template.xls"), outputFile = folder.File("export.xls");
  {
    const std::string_view bytes = ExportTemplate();
    std::ofstream out(templateFile, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + templateFile);
  }
  TXLSFile xls;
  xls.CreateWorkbook();
  xls.LoadFromFile(templateFile);
  xls.SelectSheet(1);
  xls.PutCellValue(1, 1, TVariant(title));
  for (int c = 0; c < kColumnCount; ++c) xls.PutCellValue(2, c + 1, TVariant(ColumnCaption(c)));
  const size_t rows = std::min(records.size(), kMaxExportRows);
  for (size_t i = 0; i < rows; ++i) {
    const int row = static_cast<int>(i) + 3;
    // The running number is a number, so that the sheet sorts and sums it.
    xls.PutCellValue(row, 1, TVariant(static_cast<double>(records[i]->Id)));
    for (int c = 1; c < kColumnCount; ++c) xls.PutCellValue(row, c + 1, TVariant(CellText(*records[i], c)));
  }
  xls.SaveToFile(outputFile);
  xls.ReleaseWorkbook();
  std::ifstream in(outputFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error("the workbook engine wrote nothing");
  return bytes;
}

}  // namespace nuv2xls

namespace nuv2xls {

namespace {

std::string CsvField(const std::string& text) {
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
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
