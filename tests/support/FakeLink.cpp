/*
 * A test fills the maps before the run and reads the vectors and counters after it. Nothing here
 * clears them, so a fake used for several runs accumulates their calls.
 */
#include "support/FakeLink.h"

#include <stdexcept>

namespace nuv2xls::test {

TLinkHandle TFakeLink::rlkConnect(const char* machine, const char* server, int, int, int) {
  connects.push_back(std::string(machine) + "|" + server);
  return handle;
}

int TFakeLink::rlkSystemTime(TLinkHandle, char* buffer, int) {
  ++systemTimeCalls;
  // Leaves the caller a terminated, empty text.
  buffer[0] = '\0';
  return 1;
}

TClassDataBlock* TFakeLink::rlkGetStatusClassData(TLinkHandle, int, const uint16_t*) {
  ++classDataCalls;
  if (throwOnClassData) throw std::runtime_error("Connection lost");
  return nullptr;
}

float TFakeLink::rlkAnalog(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, const char* timeText, uint16_t parameter) {
  const TAddress a{c, r, p};
  // A null time asks for the current value, which is not recorded. An archive request is recorded
  // before the lookup, so misses are seen too.
  if (!timeText) {
    auto it = Analogs.find(a);
    return it == Analogs.end() ? kNoDataSentinel : it->second;
  }
  ArchiveTimes.emplace_back(timeText);
  ArchiveParameters.push_back(parameter);
  auto it = Archive.find({a, timeText});
  return it == Archive.end() ? kNoDataSentinel : it->second;
}

int TFakeLink::rlkAccumFull(TLinkHandle, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record,
                            const char* timeText) {
  if (timeText) ArchiveTimes.emplace_back(timeText);
  auto it = Accums.find({c, r, p});
  // On a miss the record is left untouched, and the 0 tells the caller so.
  if (it == Accums.end()) return 0;
  *record = it->second;
  return 1;
}

int16_t TFakeLink::rlkStatus(TLinkHandle, uint16_t c, uint16_t r, uint16_t p) {
  auto it = Statuses.find({c, r, p});
  return it == Statuses.end() ? int16_t(-1) : it->second;
}

}  // namespace nuv2xls::test
