/*
 * Keeps, for each pair of status description and state value, a sorted list of record times, and
 * answers whether a twin description has a record close in time. Add and Remove compute key and
 * time from the record itself, so those fields must not change while it is indexed. HasTwin finds
 * candidate descriptions through the status cache and probes their lists by binary search.
 * PlainReserveScan needs no index and walks the records instead.
 */
#include "eventlog/ReserveIndex.h"

#include <algorithm>

namespace nuv2xls {

namespace {

// The difference is taken in 64 bits, because an unsigned one would wrap when b is the later time.
// Both bounds are strict: 100 and 129 are near, 100 and 130 are not.
bool Near(uint32_t a, uint32_t b) {
  int64_t d = int64_t(a) - int64_t(b);
  return d < kReserveTwinSeconds && d > -kReserveTwinSeconds;
}

bool Indexed(const TEventLogRecord& record) { return record.Description && record.Description->IsStatus(); }

}  // namespace

void TReserveIndex::Add(const TEventLogRecord& record) {
  if (!Indexed(record)) return;
  std::vector<uint32_t>& times = times_[{record.Description, record.StateValue}];
  if (times.empty() || times.back() <= record.UnixTime)
    times.push_back(record.UnixTime);
  else
    times.insert(std::upper_bound(times.begin(), times.end(), record.UnixTime), record.UnixTime);
}

void TReserveIndex::Remove(const TEventLogRecord& record) {
  if (!Indexed(record)) return;
  auto it = times_.find({record.Description, record.StateValue});
  if (it == times_.end()) return;
  auto at = std::lower_bound(it->second.begin(), it->second.end(), record.UnixTime);
  // Equal times are stored once per record, so just one of them goes.
  if (at != it->second.end() && *at == record.UnixTime) it->second.erase(at);
  if (it->second.empty()) times_.erase(it);
}

bool TReserveIndex::NearIn(const TDynam* description, uint32_t stateValue, uint32_t unixTime) const {
  auto it = times_.find({description, stateValue});
  if (it == times_.end()) return false;
  // The earliest time that can still be near: 971 for unixTime 1000. As the list ascends, the
  // first entry from there on decides alone; if it is too late, so are those behind it.
  const int64_t low = int64_t(unixTime) - (kReserveTwinSeconds - 1);
  auto at = std::lower_bound(it->second.begin(), it->second.end(), low < 0 ? 0u : static_cast<uint32_t>(low));
  return at != it->second.end() && Near(*at, unixTime);
}

bool TReserveIndex::HasTwin(const TDynamList& statusCache, const TDynam& description, uint32_t stateValue,
                            uint32_t unixTime) const {
  const auto near = [&](const TDynam* other) { return NearIn(other, stateValue, unixTime); };
  return statusCache.AnyWithAddress(description.Reserve(), near) ||
         statusCache.AnyWithReserve(description.Address(), near);
}

bool PlainReserveScan(const TEventLogRecordsList& records, const TDynam& description, uint32_t stateValue,
                      uint32_t unixTime) {
  for (const auto& r : records) {
    const TDynam* other = r->Description;
    if (!other || !other->IsStatus() || r->StateValue != stateValue) continue;
    if (!(other->Address() == description.Reserve()) && !(other->Reserve() == description.Address())) continue;
    if (Near(r->UnixTime, unixTime)) return true;
  }
  return false;
}

}  // namespace nuv2xls
