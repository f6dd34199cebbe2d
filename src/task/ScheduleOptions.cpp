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

namespace {

bool IsScheduleOption(const std::string& argument) {
  return argument.size() >= 2 && argument[0] == '-' && (argument[1] == 'd' || argument[1] == 'p' || argument[1] == 'c');
}

// The option at arguments[i] with its number, taking the next argument when
// the option stands alone and a number follows; i moves past what was taken.
std::string OptionWithValue(const std::vector<std::string>& arguments, size_t& i) {
  const std::string& a = arguments[i];
  int ignored = 0;
  if (a.size() == 2 && i + 1 < arguments.size() && ParseInteger(arguments[i + 1], ignored)) return a + arguments[++i];
  return a;
}

}  // namespace

TScheduleOptions ReadScheduleOptions(const std::vector<std::string>& arguments, TPrinter& printer) {
  TScheduleOptions options;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!IsScheduleOption(arguments[i])) continue;
    const std::string a = OptionWithValue(arguments, i);
    if (a[1] == 'd') {
      options.DelaySeconds = OptionValue(a, printer);
      if (options.DelaySeconds > kMaxDelaySeconds) {
        printer.d_printf("Параметр " + DisplayText(a) + " больше " + std::to_string(kMaxDelaySeconds) +
                         " с, принято 0");
        options.DelaySeconds = 0;
      }
    } else if (a[1] == 'p') {
      options.RetentionDays = OptionValue(a, printer);
    } else {
      options.CatchUpCount = OptionValue(a, printer);
    }
  }
  return options;
}

std::string CommandLineProblem(const std::vector<std::string>& arguments) {
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (IsScheduleOption(a)) {
      const std::string option = OptionWithValue(arguments, i);
      int value = 0;
      if (option.size() == 2) return "option " + option + " needs its number";
      if (!ParseInteger(std::string_view(option).substr(2), value))
        return "option " + option.substr(0, 2) + " takes a number, not " + option.substr(2);
      if (value < 0) return "option " + option.substr(0, 2) + " takes no negative number (" + option.substr(2) + ")";
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (i != 2) {
      return "unexpected argument " + a;
    }
  }
  return "";
}

}  // namespace nuv2xls
