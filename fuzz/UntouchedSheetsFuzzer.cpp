// Loads arbitrary bytes as a workbook stream and puts a few values into one
// worksheet only (the input's last byte picks which): every other sheet is
// written back as read. The bytes written must be the sizes the save
// computed, the sheets nothing touched must still be held as read after the
// save, and loading the output and saving again must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "support/FuzzValues.h"
#include "support/SaveChecks.h"
#include "xls/Workbook.h"
#include "xls/Worksheet.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;

namespace {

std::vector<size_t> Worksheets(const TWorkbook& workbook) {
  std::vector<size_t> sheets;
  for (size_t i = 0; i < workbook.SheetCount(); ++i)
    if (workbook.IsWorksheet(i)) sheets.push_back(i);
  return sheets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  TMemoryRecordOutput first;
  try {
    TWorkbook workbook;
    TMemoryRecordInput input({bytes, size});
    workbook.ReadWorkbook(input);
    const std::vector<size_t> sheets = Worksheets(workbook);
    if (sheets.empty()) return 0;
    const size_t touched = sheets[bytes[size - 1] % sheets.size()];
    PutFuzzValues(static_cast<TWorkSheet&>(workbook.Sheet(touched)));
    std::vector<size_t> kept;  // sheets that load kept as read and nothing took apart
    for (size_t i : sheets)
      if (static_cast<const TWorkSheet&>(workbook.Sheet(i)).KeptAsRead()) kept.push_back(i);
    workbook.WriteWorkbook(first);
    if (static_cast<int64_t>(first.Bytes.size()) != ComputedSize(workbook)) std::abort();
    for (size_t i : kept)
      if (!static_cast<const TWorkSheet&>(workbook.Sheet(i)).KeptAsRead()) std::abort();
  } catch (const std::exception&) {
    return 0;
  }
  RequireSameSecondSave(first.Bytes);
  return 0;
}
