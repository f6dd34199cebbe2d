/*
 * Builds the list of status classes by asking the link for each class number in turn and keeping
 * those that have a name. Loading clears the old list first.
 */
#include "telemetry/StatusClassCatalogue.h"

#include "telemetry/TelemetryReads.h"

namespace nuv2xls {

int StatusClassCatalogue::IndexOfNumber(int32_t number) const {
  // With duplicate numbers the lowest index wins, so after a load 0 finds the "(не указано)"
  // entry.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Number == number) return static_cast<int>(i);
  return -1;
}

bool ReadClassData(TTelemetryLink& link, TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point,
                   ClassData& data) {
  const uint16_t address[3] = {channel, rtu, point};
  TClassDataBlock* block = link.rlkGetStatusClassData(handle, 1, address);
  if (!block) return false;
  // A null text pointer is stored as empty text and still counts as success.
  data.SetText(block->Texts[0] ? block->Texts[0] : "");
  link.rlkFreeMemory(block);
  return true;
}

void LoadStatusClasses(StatusClassCatalogue& catalogue, TTelemetryLink& link, TLinkHandle handle) {
  catalogue.Clear();
  catalogue.Add("(не указано)", 0);
  ClassData data;
  try {
    TTelemetryReads reads(link, handle);
    for (int n = 1; n <= kMaxStatusClassNumber; ++n) {
      if (!ReadClassData(link, handle, 0xFFFF, 0xFFFF, static_cast<uint16_t>(n), data)) continue;
      std::string name = data.Value("ClassName");
      if (name.empty()) continue;
      // Skipped classes leave no gap: if only 1 and 3 have names, they get indexes 1 and 2. An
      // index is therefore not a class number.
      catalogue.Add(std::move(name), data.IntValue("ClassNumber", 0));
    }
  } catch (...) {
    // A load that failed half-way lists no class of the half it read.
    catalogue.Clear();
    catalogue.Add("(не указано)", 0);
    throw;
  }
}

}  // namespace nuv2xls
