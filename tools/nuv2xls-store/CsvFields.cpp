/*
 * Converts the text of CSV fields into integers, reals, addresses, times and point kinds. Each
 * function takes its text from the reader; the optional ones pass an absent or empty field on as
 * nullopt, while the required ones treat it as an error. Text that is present but malformed or out
 * of range goes to the reader's Fail, which throws with the file and line, so a caller gets either
 * a checked value or no value.
 */
#include "CsvFields.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

namespace {

// Reports bad text by returning false, leaving value untouched, so that each caller can word its
// own error. Base 10 is fixed unless "0x" leads, so "010" is ten and not octal eight.
bool ParseInteger(const std::string& text, int64_t& value) {
  const char* s = text.c_str();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    s += 2;
  }
  // Empty text needs its own test: strtoll would return 0 with *end at the terminator, which looks
  // like success.
  if (*s == '\0' || *s == '+' || (base == 16 && *s == '-')) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, base);
  // errno catches numbers too large for 64 bits, and *end catches trailing text such as "12a".
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

}  // namespace

std::optional<int64_t> IntField(const TCsvReader& csv, const std::string& column, int64_t min, int64_t max) {
  std::optional<std::string> text = csv.Field(column);
  if (!text) return std::nullopt;
  int64_t v;
  if (!ParseInteger(*text, v)) csv.Fail("\"" + column + "\" is not an integer: " + *text);
  if (v < min || v > max)
    csv.Fail("\"" + column + "\" " + *text + " is outside " + std::to_string(min) + ".." + std::to_string(max));
  return v;
}

int64_t RequiredInt(const TCsvReader& csv, const std::string& column, int64_t min, int64_t max) {
  std::optional<int64_t> v = IntField(csv, column, min, max);
  if (!v) csv.Fail("the field \"" + column + "\" is empty");
  return *v;
}

std::optional<double> RealField(const TCsvReader& csv, const std::string& column) {
  std::optional<std::string> text = csv.Field(column);
  if (!text) return std::nullopt;
  std::string s = *text;
  // "1,5" is read as 1.5, while "1,234,5" becomes "1.234.5", stops at the second point and is
  // refused.
  for (char& c : s)
    if (c == ',') c = '.';
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || errno != 0 || *end != '\0' || !std::isfinite(v))
    csv.Fail("\"" + column + "\" is not a number: " + *text);
  return v;
}

std::optional<TCsvAddress> AddressField(const TCsvReader& csv, const std::string& column) {
  std::optional<std::string> text = csv.Field(column);
  if (!text) return std::nullopt;
  int parts[3];
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    // For "3:12:100" the pieces are characters 0-1, 2-4 and 5-8. The last one runs to the end of
    // the text, so a fourth part as in "1:2:3:4" leaves "3:4", which isn't an integer.
    size_t end = i < 2 ? text->find(':', pos) : text->size();
    int64_t v;
    if (end == std::string::npos || !ParseInteger(text->substr(pos, end - pos), v) || v < 0 || v > 65535)
      csv.Fail("\"" + column + "\" is not an address channel:rtu:point: " + *text);
    parts[i] = static_cast<int>(v);
    pos = end + 1;
  }
  return TCsvAddress{parts[0], parts[1], parts[2]};
}

std::optional<int64_t> TimeField(const TCsvReader& csv, const std::string& column) {
  std::optional<std::string> text = csv.Field(column);
  if (!text) return std::nullopt;
  int64_t unix;
  // Only pure digits count as Unix seconds; anything with dots, colons or a sign goes to the time
  // parser.
  if (text->find_first_not_of("0123456789") == std::string::npos && ParseInteger(*text, unix)) return unix;
  TTelemetryTime t;
  // The result holds whole seconds, so a time with milliseconds is refused rather than cut.
  if (!ParseTelemetryTime(*text, t) || t.MSec != 0)
    csv.Fail("\"" + column + "\" is not a time dd.mm.yyyy hh:nn:ss or Unix seconds: " + *text);
  return t.Unix;
}

int KindField(const TCsvReader& csv, const std::string& column, bool statusAllowed) {
  std::string text = csv.Required(column);
  if (text == "TT") return kStorePointAnalog;
  if (text == "TI") return kStorePointAccumulator;
  if (text == "TC" && statusAllowed) return kStorePointStatus;
  // No return follows because Fail always throws.
  csv.Fail("\"" + column + "\" must be " + (statusAllowed ? "TC, TT or TI" : "TT or TI") + ", not " + text);
}

TCsvAddress PointAddress(const TCsvReader& csv) {
  return {static_cast<int>(RequiredInt(csv, "channel", 0, 65535)), static_cast<int>(RequiredInt(csv, "rtu", 0, 65535)),
          static_cast<int>(RequiredInt(csv, "point", 0, 65535))};
}

}  // namespace nuv2xls
