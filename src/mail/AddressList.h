// The "Address" value of a recipient section cut into single addresses:
// operators separate them with "," or ";".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

// The pieces between "," and ";" that stand outside double quotes, angle
// brackets and parentheses, trimmed of blanks; empty pieces are left out.
std::vector<std::string> SplitAddressList(std::string_view text);

}  // namespace nuv2xls
