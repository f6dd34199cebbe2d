#include "report/ShortestFloat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace nuv2xls {

double ShortestDecimal(float value) {
  if (!std::isfinite(value)) return value;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  if (result.ec != std::errc()) return value;
  *result.ptr = '\0';
  return std::strtod(text, nullptr);  // "C" locale digits: to_chars writes a point
}

}  // namespace nuv2xls
