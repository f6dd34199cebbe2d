// Reads arbitrary bytes as a workbook stream, record by record, and writes
// every record back: the bytes written must be the stored sizes announced.
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "xls/records/RecordReader.h"
#include "xls/records/RecordStream.h"

using namespace nuv2xls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TMemoryRecordInput input({bytes, size});
  TMemoryRecordOutput output;
  std::int64_t announced = 0;
  try {
    TLookAheadHeader header;
    ReadLookAheadHeader(input, header);
    while (!header.AtStreamEnd) {
      auto record = ReadNextRecord(input, header);
      announced += record->StoredSize();
      record->WriteTo(output);
      if (static_cast<std::int64_t>(output.StreamPosition()) != announced) std::abort();
    }
  } catch (const std::exception&) {}
  return 0;
}
