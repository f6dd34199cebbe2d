// The ordered list of status classes known to the server, read once per run.
// Entry 0 is always "(не указано)" with number 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/ClassData.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

class StatusClassCatalogue {
 public:
  struct TEntry {
    std::string Name;
    int32_t Number = 0;
  };

  StatusClassCatalogue() = default;

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Name(int i) const { return entries_.at(static_cast<size_t>(i)).Name; }
  int32_t Number(int i) const { return entries_.at(static_cast<size_t>(i)).Number; }
  // The first entry with this number, or -1.
  int IndexOfNumber(int32_t number) const;

  void Clear() { entries_.clear(); }
  void Add(std::string name, int32_t number) { entries_.push_back({std::move(name), number}); }

 private:
  std::vector<TEntry> entries_;
};

constexpr int kMaxStatusClassNumber = 50;

// Fills the catalogue with one request per class number 1..50, read as one
// batch. A store that cannot be read throws ETelemetryError and leaves only
// entry 0.
void LoadStatusClasses(StatusClassCatalogue& catalogue, TTelemetryLink& link, TLinkHandle handle);

// The class data of one point (or of class n at 0xFFFF, 0xFFFF, n); false when
// the server has none, leaving data unchanged.
bool ReadClassData(TTelemetryLink& link, TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point,
                   ClassData& data);

}  // namespace nuv2xls
