// streams FILE: every allocated directory entry with its index, name, type and size.
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "platform/Encoding.h"
#include "xls/ByteStream.h"
#include "xls/Ole2File.h"

namespace nuv2xls::tool {

namespace {
// A type without a name is shown by its number, such as "type 7"; std::to_string takes the byte as
// an integer, so it does not come out as a character.
std::string TypeName(std::uint8_t type) {
  switch (type) {
    case TOle2Directory::kStorage: return "storage";
    case TOle2Directory::kStream: return "stream";
    case TOle2Directory::kRoot: return "root";
    default: return "type " + std::to_string(type);
  }
}
}  // namespace

int RunStreams(const TArgs& args, TToolOutput& output) {
  if (args.size() != 1) throw std::invalid_argument("usage: streams FILE");
  TFileStream file{std::string(args[0]), TFileStream::TMode::Read};
  TOle2File container(file, std::string(args[0]));
  std::int64_t index = 0;
  for (const TOle2Directory& entry : container.DirectoryEntries()) {
    // The index advances before the empty check, so it stays the entry's place in the directory:
    // with slot 2 empty, the rows read 0, 1, 3.
    std::int64_t at = index++;
    if (entry.Type() == TOle2Directory::kEmpty) continue;  // unallocated slot
    std::string name = Utf16ToUtf8(entry.Name());
    std::string type = TypeName(entry.Type());
    auto size = static_cast<std::int64_t>(entry.Size());
    // The plain line puts the name last, unlike the JSON fields, and only there does it go through
    // Printable.
    output.Row({{"index", at}, {"name", name}, {"type", type}, {"size", size}},
               std::to_string(at) + "\t" + type + "\t" + std::to_string(size) + "\t" + Printable(name));
  }
  return 0;
}

}  // namespace nuv2xls::tool
