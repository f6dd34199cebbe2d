/*
 * Turns a record's identifier into a readable message and throws it as the record layer's
 * exception.
 */
#include "xls/records/RecordCast.h"

#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"

#include <cstdio>

namespace nuv2xls {

void ThrowRecordClassMismatch(uint16_t recordId) {
  const char* name = Biff8RecordName(recordId);
  char text[128];
  // An identifier without a name prints as "unknown", as %s cannot take null; snprintf cuts text
  // that is too long.
  std::snprintf(text, sizeof text, "Record with ID 0x%x (%s) is not of the class its loader reads", unsigned(recordId),
                name ? name : "unknown");
  throw EXlsRecordError(text);
}

}  // namespace nuv2xls
