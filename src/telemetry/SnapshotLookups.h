// The answers a store gave to the lookups of one snapshot (one report's reads):
// the class data of a class or point, setpoint names and Alarms rows. While
// the snapshot is read the store cannot change, so a question asked again
// gets the first answer without a query; outside a snapshot every question
// is a query.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "telemetry/TelemetryStore.h"

namespace nuv2xls {

class TSnapshotLookups {
 public:
  // The arguments of one lookup (an address and a fourth number).
  struct TKey {
    int64_t A = 0, B = 0, C = 0, D = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const {
      uint64_t h = 0xcbf29ce484222325ull;
      for (int64_t v : {k.A, k.B, k.C, k.D}) h = (h ^ static_cast<uint64_t>(v)) * 0x100000001b3ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  template <class TAnswer>
  using TMemo = std::unordered_map<TKey, TAnswer, TKeyHash>;

  // A snapshot begins or ends; either way what was kept is forgotten.
  void SetInSnapshot(bool on) {
    inSnapshot_ = on;
    Classes.clear();
    PointClasses.clear();
    Setpoints.clear();
    Alarms.clear();
  }

  // Inside a snapshot: the answer kept for key, else query's answer, kept.
  // Outside one: query's answer. A query that throws keeps nothing.
  template <class TAnswer, class TQuery>
  TAnswer Remembered(TMemo<TAnswer>& memo, const TKey& key, TQuery query) {
    if (!inSnapshot_) return query();
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    TAnswer answer = query();
    memo.emplace(key, answer);
    return answer;
  }

  TMemo<std::optional<std::string>> Classes, PointClasses, Setpoints;
  TMemo<std::optional<TStoredAlarm>> Alarms;

 private:
  bool inSnapshot_ = false;
};

}  // namespace nuv2xls
