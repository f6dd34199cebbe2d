// Failures met while reading a damaged workbook stream, told with where the
// stream is damaged.
#pragma once
#include <functional>

#include "xls/records/RecordReader.h"

namespace nuv2xls {

// Runs read, which reads records through header; a stream that ends inside a
// record, or a record shorter than its contents say, fails with the record's
// identifier and offset added to the message.
void ReadWithDamageContext(const TLookAheadHeader& header, const std::function<void()>& read);

}  // namespace nuv2xls
