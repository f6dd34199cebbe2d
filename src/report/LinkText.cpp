/*
 * Takes link and time-step texts apart, by scan patterns for the numeric forms and by colon fields
 * for event tables.
 */
#include "report/LinkText.h"

#include "platform/ScanInto.h"

namespace nuv2xls {

// Skips index colons, then takes everything up to the next colon or the end. An empty field and an
// absent one look the same to the caller.
std::string ColonField(std::string_view text, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) return {};
    start = colon + 1;
  }
  size_t end = text.find(':', start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

namespace {

// Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and get
// trimmed as blanks.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

TLinkText ParseLinkText(const std::string& text) {
  TLinkText link;
  // All six conversions stand before ";NOTIME", so their count alone cannot show that the tail is
  // there.
  if (text.find("NOTIME") != std::string::npos &&
      ScanInto(text.c_str(), "LINK%d:#%c%c%d:%d:%d;NOTIME", &link.LinkNumber, &link.Code[0], &link.Code[1],
               &link.Channel, &link.Rtu, &link.Point) == 6) {
    link.Form = TLinkForm::CurrentValue;
    return link;
  }
  const std::string second = ColonField(text, 1);
  if (!second.empty() && second[0] == '#' && std::string_view(second).substr(1) == EventTableCode()) {
    // Starts fresh because the scan above may have filled part of link, such as the number and
    // code of "LINK3:#TS:".
    TLinkText table;
    table.Form = TLinkForm::EventTable;
    table.FilterField = ColonField(text, 2);
    table.FilterName = TrimBlanks(table.FilterField);
    return table;
  }
  TLinkText series;
  if (ScanInto(text.c_str(), "LINK%d:#%c%c%d:%d:%d;BTIME%d;%d", &series.LinkNumber, &series.Code[0], &series.Code[1],
               &series.Channel, &series.Rtu, &series.Point, &series.StepRange, &series.Parameter) == 8) {
    series.Form = TLinkForm::Series;
    return series;
  }
  return TLinkText{};
}

bool ParseTimeStep(const std::string& text, int32_t& stepSeconds) {
  int32_t number = 0;
  int32_t step = 0;
  // On failure stepSeconds stays untouched, so FillSeries goes on with the previous series link's
  // step.
  if (ScanInto(text.c_str(), "BTIME%d:%d", &number, &step) < 2) return false;
  stepSeconds = step;
  return true;
}

}  // namespace nuv2xls
