// The date-time text of an event: "d.m.yyyy h:n:s" with an optional fraction
// of one to three digits.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace nuv2xls {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fraction of three digits is milliseconds, one of one or two digits
// hundredths, as the store reads it. Throws EConvertError when the text gives
// no valid date and time.
TDateTime ParseEventDateTime(std::string_view text);

}  // namespace nuv2xls
