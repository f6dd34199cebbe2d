// Finds whether a status change has a twin that came over the other channel:
// an earlier kept record of a status description with the same state value,
// whose description's address is this one's reserve address (or whose reserve
// address is this one's address), less than 30 seconds apart.
#pragma once
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "eventlog/Dynam.h"
#include "eventlog/EventLogRecord.h"

namespace nuv2xls {

constexpr int64_t kReserveTwinSeconds = 30;

// The kept records of status descriptions by (description, state value),
// each with its time values, so that a judgement looks only at the few
// descriptions whose addresses can match.
class TReserveIndex {
 public:
  void Clear() { times_.clear(); }
  void Add(const TEventLogRecord& record);
  void Remove(const TEventLogRecord& record);
  bool HasTwin(const TDynamList& statusCache, const TDynam& description, uint32_t stateValue, uint32_t unixTime) const;

 private:
  struct TKey {
    const TDynam* Description;
    uint32_t StateValue;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const {
      return std::hash<const void*>{}(k.Description) ^ (std::hash<uint32_t>{}(k.StateValue) * 0x9E3779B97F4A7C15ull);
    }
  };
  bool NearIn(const TDynam* description, uint32_t stateValue, uint32_t unixTime) const;
  // Time values in ascending order: records come mostly in time order, so
  // an insertion is nearly always an append.
  std::unordered_map<TKey, std::vector<uint32_t>, TKeyHash> times_;
};

// The same judgement by scanning the list from its first record.
bool PlainReserveScan(const TEventLogRecordsList& records, const TDynam& description, uint32_t stateValue,
                      uint32_t unixTime);

}  // namespace nuv2xls
