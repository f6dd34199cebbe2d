// Failures of the compound file container: one English message each.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nuv2xls {

// The container's own failures (invalid file, invalid operation, end of stream).
class EOle2Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Failures of the underlying file (cannot open, read or write).
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace ole2msg {
inline const char* const kFileInvalidRecords = "Error reading Excel records. File invalid";
inline const char* const kNewStreamIo = "New Stream IO Error";
// The file's name where the caller gave one, and what is wrong with it.
inline std::string FileInvalid(const std::string& name = "", const std::string& reason = "") {
  return "The file \"" + name + "\" is invalid" + (reason.empty() ? "" : ": " + reason);
}
inline std::string InvalidOperation(const std::string& name = "") {
  return "Invalid OLE Stream operation on stream: \"" + name + "\"";
}
inline std::string EndOfStream(std::uint64_t left) {
  return "End of stream reached with " + std::to_string(left) + " bytes left to read";
}
}  // namespace ole2msg

}  // namespace nuv2xls
