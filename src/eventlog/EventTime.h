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

// Texts shorter than 23 characters carry hundredths, so their fraction is
// multiplied by 10. Throws EConvertError when the text gives no valid date and time.
TDateTime ParseEventDateTime(std::string_view text);

} // namespace nuv2xls
