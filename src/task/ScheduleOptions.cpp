/*
 * Turns command-line arguments such as -d30 into schedule settings, with the value glued to its
 * two-character prefix. The loop picks the field by prefix and passes over arguments that match
 * none. One helper cuts the prefix off and turns unusable values into 0 with a printed notice,
 * relying on another for strict number parsing.
 */
#include "task/ScheduleOptions.h"

#include <charconv>
#include <cstdint>

#include "task/Retention.h"

namespace nuv2xls {

namespace {

// The whole text must be consumed, so "12x" or a number too big for int fails and leaves value
// untouched. The plus is stripped first because from_chars does not accept one.
bool ParseInteger(std::string_view text, int& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

int OptionValue(const std::string& argument, TPrinter& printer) {
  int value = 0;
  if (!ParseInteger(std::string_view(argument).substr(2), value)) {
    printer.d_printf("Параметр " + DisplayText(argument) + " не является числом, принято 0");
    return 0;
  }
  if (value < 0) {
    printer.d_printf("Параметр " + DisplayText(argument) + " отрицателен, принято 0");
    return 0;
  }
  return value;
}

}  // namespace

TScheduleOptions ReadScheduleOptions(const std::vector<std::string>& arguments, TPrinter& printer) {
  TScheduleOptions options;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.compare(0, 2, "-d") == 0) {
      options.DelaySeconds = OptionValue(a, printer);
      if (options.DelaySeconds > kMaxDelaySeconds) {
        printer.d_printf("Параметр " + DisplayText(a) + " больше " + std::to_string(kMaxDelaySeconds) +
                         " с, принято 0");
        // The limit itself passes: 86400 is kept, while 86401 becomes 0 instead of being cut down
        // to 86400.
        options.DelaySeconds = 0;
      }
    } else if (a.compare(0, 2, "-p") == 0) {
      options.RetentionDays = OptionValue(a, printer);
    } else if (a.compare(0, 2, "-c") == 0) {
      options.CatchUpCount = OptionValue(a, printer);
    }
  }
  return options;
}

}  // namespace nuv2xls
