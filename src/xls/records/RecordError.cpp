/*
 * Builds the messages of the record layer's failures and throws them as EXlsRecordError, which
 * copies the text out of the local buffers.
 */
#include "xls/records/RecordError.h"

#include <cstdio>

namespace nuv2xls {

void ThrowFileInvalid() { throw EXlsRecordError(RecordMessages::FileInvalid); }

void ThrowErrorReadingRecord() { throw EXlsRecordError(RecordMessages::ErrorReadingRecord); }

void ThrowInvalidRecord(uint16_t recordId) {
  char text[64];
  std::snprintf(text, sizeof text, "Record with ID 0x%x is invalid", unsigned(recordId));
  throw EXlsRecordError(text);
}

void ThrowTooManyEntries(long long value, long long maximum) {
  // The fixed text takes 64 characters and each number at most 20, so 104 always fit.
  char text[128];
  std::snprintf(text, sizeof text, "Too many entries for this kind of record (%lld out of a maximum of %lld)", value,
                maximum);
  throw EXlsRecordError(text);
}

}  // namespace nuv2xls
