// Opens arbitrary bytes as a container, reads its workbook stream, copies the
// container with that stream written back, and checks the copy reads the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "xls/ByteStream.h"
#include "xls/Ole2File.h"
#include "xls/records/RecordReader.h"

using namespace nuv2xls;

namespace {
std::vector<std::uint8_t> ReadWhole(TOle2File& file) {
  std::vector<std::uint8_t> data(file.StreamSize());
  // Uneven pieces cross sector and mini sector boundaries at varying places.
  std::size_t done = 0, piece = 1;
  while (done < data.size()) {
    std::size_t n = std::min(piece, data.size() - done);
    file.ReadStreamBytes(data.data() + done, n);
    done += n;
    piece = piece * 3 % 1021 + 1;
  }
  return data;
}
// Reads the records straight from the container, as a workbook load does.
void ReadRecords(const std::uint8_t* bytes, std::size_t size) {
  try {
    TMemoryStream source(std::vector<std::uint8_t>(bytes, bytes + size));
    TOle2File file(source);
    file.OpenNamedStream(kWorkbookStreamName);
    TLookAheadHeader header;
    ReadLookAheadHeader(file, header);
    while (!header.AtStreamEnd) ReadNextRecord(file, header);
  } catch (const std::exception&) {}
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::uint8_t> workbook;
  TMemoryStream output;
  bool readsWhatItWrites = false;
  ReadRecords(bytes, size);
  try {
    TMemoryStream source(std::vector<std::uint8_t>(bytes, bytes + size));
    TOle2File file(source);
    // Reading takes the first entry of the name whatever its type, the copy
    // rewrites the first stream of the name: the same one only when the first is a stream.
    for (const TOle2Directory& entry : file.DirectoryEntries()) {
      if (!entry.NameIs(kWorkbookStreamName)) continue;
      readsWhatItWrites = entry.Type() == TOle2Directory::kStream || entry.Type() == TOle2Directory::kRoot;
      break;
    }
    file.OpenNamedStream(kWorkbookStreamName);
    workbook = ReadWhole(file);
    file.AtEnd(3);
    file.StartRewrite(output, kWorkbookStreamName);
    file.WriteBytes(workbook.data(), workbook.size());
    file.Close();
  } catch (const std::exception&) {
    return 0;
  }
  if (!readsWhatItWrites) return 0;
  // What the container wrote, it must read back.
  TMemoryStream copy(output.TakeBytes());
  TOle2File again(copy);
  again.OpenNamedStream(kWorkbookStreamName);
  std::vector<std::uint8_t> back = ReadWhole(again);
  if (back.size() < workbook.size() || !std::equal(workbook.begin(), workbook.end(), back.begin())) std::abort();
  return 0;
}
