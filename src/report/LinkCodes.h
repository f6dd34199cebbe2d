// The point codes a link text names after its "#" ("TT", "TI", "PU", "TC",
// "TS"), with what the report builder does for each: the one list that the
// builder and the template check both go by.
#pragma once
#include <string>
#include <string_view>

namespace nuv2xls {

enum class TLinkRead {
  Analog,       // rlkAnalog's float
  AccumSecond,  // the second float of rlkAccumFull's record
  AccumFirst,   // the first float of rlkAccumFull's record
  Status,       // rlkStatus's integer; current values only
  EventTable,   // the second ":" field "#TS": the event table form
};

struct TLinkCode {
  char Code[3];
  TLinkRead Read;
  const char* Meaning;
  bool InSeries;  // whether a series reads it (a status has no archive)
};

inline constexpr TLinkCode kLinkCodes[] = {
    {"TT", TLinkRead::Analog, "analog value", true},
    {"TI", TLinkRead::AccumSecond, "accumulator, second value", true},
    {"PU", TLinkRead::AccumFirst, "accumulator, first value", true},
    {"TC", TLinkRead::Status, "status", false},
    {"TS", TLinkRead::EventTable, "event table", false},
};

// The entry of a code that current values and series read (all but the event
// table's); null for any other two letters.
const TLinkCode* FindValueCode(std::string_view code);

// The codes FindValueCode knows, as a list for messages: "TT, TI, PU, TC".
std::string ValueCodeList();

// The code of an event table link, "TS".
std::string_view EventTableCode();

}  // namespace nuv2xls
