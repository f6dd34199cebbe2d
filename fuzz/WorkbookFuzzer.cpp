// Loads arbitrary bytes as a workbook stream, puts a few values, and saves it:
// the bytes written must be the sizes the save computed for its sheet
// offsets, and loading the output and saving again must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "support/FuzzValues.h"
#include "support/SaveChecks.h"
#include "xls/Workbook.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TMemoryRecordOutput first;
  try {
    TWorkbook workbook;
    TMemoryRecordInput input({bytes, size});
    workbook.ReadWorkbook(input);
    PutFuzzValues(workbook);
    workbook.WriteWorkbook(first);
    if (static_cast<int64_t>(first.Bytes.size()) != ComputedSize(workbook)) std::abort();
  } catch (const std::exception&) {
    return 0;
  }
  RequireSameSecondSave(first.Bytes);
  return 0;
}
