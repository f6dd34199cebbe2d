// records FILE: the workbook stream's records as the record layer reads them:
// stream offset, identifier, BIFF8 name, body length and CONTINUE records.
// TABLE, ARRAY and HLINKTOOLTIP records owned by the record before them are
// listed with it, not on their own.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "xls/ByteStream.h"
#include "xls/DamageContext.h"
#include "xls/Ole2File.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordReader.h"

namespace nuv2xls::tool {

namespace {
std::string Hex(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

void ListRecords(TOle2File& container, TLookAheadHeader& header, TToolOutput& output) {
  ReadLookAheadHeader(container, header);
  while (!header.AtStreamEnd) {
    const auto offset = static_cast<std::int64_t>(container.StreamPosition()) - 4;
    auto record = ReadNextRecord(container, header);
    std::int64_t continues = 0;
    for (const TBaseRecord* c = record->Continuation(); c; c = c->Continuation()) ++continues;
    const char* known = Biff8RecordName(record->RecordId);
    const std::string name = known ? known : "";
    const std::int64_t length = record->BodyLength();
    output.Row({{"offset", offset},
                {"id", Hex(record->RecordId)},
                {"name", name},
                {"length", length},
                {"continues", continues}},
               std::to_string(offset) + "\t" + Hex(record->RecordId) + "\t" + (known ? name : "-") + "\t" +
                   std::to_string(length) + "\t" + std::to_string(continues));
  }
}

}  // namespace

int RunRecords(const TArgs& args, TToolOutput& output) {
  if (args.size() != 1) throw std::invalid_argument("usage: records FILE");
  TFileStream file{std::string(args[0]), TFileStream::TMode::Read};
  TOle2File container(file, std::string(args[0]));
  container.OpenNamedStream(kWorkbookStreamName);
  TLookAheadHeader header;
  try {
    ReadWithDamageContext(header, [&] { ListRecords(container, header, output); });
  } catch (...) {
    RethrowNamingTheFile(std::string(args[0]));
  }
  return 0;
}

}  // namespace nuv2xls::tool
