// The locale the complex is deployed in (Russian): dates dd.mm.yyyy, times
// h:nn:ss, decimal comma. All locale-dependent formatting goes through here.
#pragma once
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace nuv2xls {

struct TFormatSettings {
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char DecimalSeparator = ',';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongTimeFormat = "h:nn:ss";

  static const TFormatSettings& Russian();

  std::string DateToStr(TDateTime value) const;
  std::string TimeToStr(TDateTime value) const;
  // Date and time; the time is left out when its hours, minutes and seconds are 0.
  std::string DateTimeToStr(TDateTime value) const;
  // The library time-text form "dd.mm.yyyy hh:nn:ss" with this locale's separators.
  std::string TimeText(TDateTime value) const;
  // printf-style "%.<digits>f" with the decimal separator.
  std::string FixedToStr(double value, int digits) const;
  // Shortest round form with up to 15 significant digits, decimal separator.
  std::string FloatToStr(double value) const;
};

}  // namespace nuv2xls
