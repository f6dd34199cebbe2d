// Failures met while reading a damaged workbook stream, told with where the
// stream is damaged.
#pragma once
#include <functional>
#include <string>

#include "xls/records/RecordReader.h"

namespace nuv2xls {

// Runs read, which reads records through header; a stream that ends inside a
// record, or a record shorter than its contents say, fails with the record's
// identifier and offset added to the message.
void ReadWithDamageContext(const TLookAheadHeader& header, const std::function<void()>& read);

// Within a handler: throws the failure being handled again, one of the file's
// contents told with the file's name ("The file "..." cannot be loaded: ..."),
// running out of memory as such; the container's own messages name the file
// already, and other failures pass as they are.
[[noreturn]] void RethrowNamingTheFile(const std::string& fileName);

}  // namespace nuv2xls
