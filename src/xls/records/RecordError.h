// The one exception class of the record layer and the messages it carries.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nuv2xls {

class EXlsRecordError : public std::runtime_error {
 public:
  // located: the message already says where in the stream the failure lies.
  explicit EXlsRecordError(const std::string& message, bool located = false)
      : std::runtime_error(message), located_(located) {}
  bool Located() const { return located_; }

 private:
  bool located_;
};

namespace RecordMessages {
inline constexpr const char* FileInvalid = "Error reading Excel records. File invalid";
inline constexpr const char* PasswordProtected = "File is password protected";
inline constexpr const char* ErrorReadingRecord = "Error reading record";
inline constexpr const char* SecondContinue = "Trying to add more than one CONTINUE record to the same record";
inline constexpr const char* InvalidExcelVersion = "Template file is saved with an invalid Excel version";
}  // namespace RecordMessages

[[noreturn]] void ThrowFileInvalid();
[[noreturn]] void ThrowErrorReadingRecord();
// "Record with ID 0x%x is invalid"
[[noreturn]] void ThrowInvalidRecord(uint16_t recordId);
// "Too many entries for this kind of record (%d out of a maximum of %d)"
[[noreturn]] void ThrowTooManyEntries(long long value, long long maximum);

}  // namespace nuv2xls
