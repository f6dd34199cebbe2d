// The link texts that template cell comments carry, and the time-step text of
// a "BTIME"+m cell.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "report/LinkCodes.h"

namespace nuv2xls {

enum class TLinkForm { None, CurrentValue, Series, EventTable };

struct TLinkText {
  TLinkForm Form = TLinkForm::None;
  int32_t LinkNumber = 0;
  char Code[2] = {0, 0};
  int32_t Channel = 0, Rtu = 0, Point = 0;
  int32_t StepRange = 0;    // series: m of the time-step range "BTIME"+m
  int32_t Parameter = 0;    // series: archive parameter for rlkAnalog
  std::string FilterField;  // event table: third field as written
  std::string FilterName;   // event table: third field without leading and trailing blanks

  bool IsCode(const char* two) const { return Code[0] == two[0] && Code[1] == two[1]; }
  std::string CodeText() const { return std::string(Code, 2); }
  // The entry of the link's code in the list of link codes; null for a code
  // that no current value or series reads.
  const TLinkCode* ValueCode() const { return FindValueCode(CodeText()); }
};

// Recognises the three forms in the order the builder tries them: current
// value (must also contain "NOTIME"), event table (second ":" field "#TS"),
// time series.
TLinkText ParseLinkText(const std::string& text);

// The i-th field (0-based) of text split at every ":"; empty when absent.
std::string ColonField(std::string_view text, size_t index);

// The step in seconds of a "BTIME%d:%d" text; false when the text gives none.
bool ParseTimeStep(const std::string& text, int32_t& stepSeconds);

}  // namespace nuv2xls
