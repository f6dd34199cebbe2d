// Loads arbitrary bytes as a workbook stream, puts a few values, and saves it:
// the bytes written must be the sizes the save computed for its sheet
// offsets, and loading the output and saving again must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "support/FuzzValues.h"
#include "xls/Workbook.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;

namespace {

int64_t ComputedSize(const TWorkbook& workbook) {
  int64_t size = workbook.Globals().SavedSize();
  for (size_t i = 0; i < workbook.SheetCount(); ++i) size += workbook.Sheet(i).SavedSize();
  return size;
}

}  // namespace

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
  TWorkbook again;
  TMemoryRecordInput input(first.Bytes);
  TMemoryRecordOutput second;
  again.ReadWorkbook(input);  // what the engine wrote must load
  again.WriteWorkbook(second);
  if (second.Bytes != first.Bytes) std::abort();
  return 0;
}
