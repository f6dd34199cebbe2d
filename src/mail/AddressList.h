// The "Address" value of a recipient section cut into single addresses:
// operators separate them with "," or ";".
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

// The pieces between "," and ";" that stand outside double quotes, angle
// brackets and parentheses, trimmed of blanks; empty pieces are left out.
std::vector<std::string> SplitAddressList(std::string_view text);

// An address as it goes into MAIL FROM or RCPT TO: an international domain
// as its ASCII form (punycode, IDNA 2008), the local part as it is (a local
// part that is not ASCII needs SMTPUTF8). Nothing, and the reason in why,
// when the domain has no ASCII form.
std::optional<std::string> EnvelopeAddress(std::string_view address, std::string* why = nullptr);

}  // namespace nuv2xls
