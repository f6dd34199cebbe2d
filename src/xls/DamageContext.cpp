/*
 * Runs a reading step and, when it fails in one of two recognised ways, throws the same exception
 * type again with the damaged record's identifier, name and offset appended; other failures pass
 * through unchanged.
 */
#include "xls/DamageContext.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "xls/Ole2Error.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"

namespace nuv2xls {

namespace {

std::string RecordAt(uint16_t id, uint64_t offset) {
  char text[96];
  // A null name leaves the number alone: identifier 10 at offset 512 would then give "record
  // 0x000A at offset 512".
  const char* name = Biff8RecordName(id);
  std::snprintf(text, sizeof text, "record 0x%04X%s%s%s at offset %llu", id, name ? " (" : "", name ? name : "",
                name ? ")" : "", static_cast<unsigned long long>(offset));
  return text;
}

}  // namespace

void ReadWithDamageContext(const TLookAheadHeader& header, const std::function<void()>& read) {
  try {
    read();
  } catch (const EOle2Error& failure) {
    // Matched by prefix, since the message goes on with the number of bytes left.
    if (std::string_view(failure.what()).starts_with("End of stream reached"))
      throw EOle2Error(std::string(failure.what()) + ": the workbook stream ends inside " +
                       RecordAt(header.Id, header.Offset) + ", which announces " + std::to_string(header.Length) +
                       " bytes");
    throw;
  } catch (const EXlsRecordError& failure) {
    if (std::string_view(failure.what()) == RecordMessages::ErrorReadingRecord)
      throw EXlsRecordError(std::string(failure.what()) + ": " + RecordAt(header.LastId, header.LastOffset) +
                            " is shorter than its contents say");
    throw;
  }
}

}  // namespace nuv2xls
