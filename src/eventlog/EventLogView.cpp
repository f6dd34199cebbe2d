/*
 * Fetches events from the telemetry link in batches, turns them into records with texts and keeps
 * those that pass the selection filter, ordered by time. ReqBtnClick starts the list afresh;
 * ReqMore and ReqArrived read on from the two positions it left, cursor_ and arrived_. Events go
 * through AddEvent, which uses the description caches and the reserve index, and then Keep.
 * Sorting waits until a read ends.
 */
#include "eventlog/EventLogView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "eventlog/EventFilterFile.h"
#include "eventlog/EventText.h"
#include "eventlog/EventTime.h"
#include "platform/Paths.h"

namespace nuv2xls {

// source_ holds link and ticks by reference, so both must outlive the view; each filter keeps its
// own copy of the catalogue.
TEventLogView::TEventLogView(TTelemetryLink& link, TLinkHandle handle, const StatusClassCatalogue& catalogue,
                             TTickSource& ticks, const TFormatSettings& format)
    : SelectionFilter(catalogue),
      ViewFilter(catalogue),
      link_(link),
      handle_(handle),
      ticks_(ticks),
      format_(format),
      source_{link, handle, ticks},
      renderer_(link, handle, format) {}

void TEventLogView::LoadFilterFile(std::string_view name, TPrinter& printer) {
  nuv2xls::LoadFilterFile(SelectionFilter, FilterFilePath(ProgramFolder(), name), printer);
}

void TEventLogView::ReqBtnClick() {
  const std::string from = format_.TimeText(SelectionFilter.StartTime).substr(0, 32);
  const std::string to = format_.TimeText(SelectionFilter.EndTime).substr(0, 32);
  stopRequested_ = false;
  records_.clear();
  reserveIndex_.Clear();
  cursor_ = 0;
  // Where the store's arrival order stands before the range is read: every
  // event stored later is read by ReqArrived.
  arrived_ = 0;
  // With no buffer and capacity 0 the call only fetches the position. A negative result or a
  // position of 0 leaves byArrival_ false, and ReqArrived then reads by cursor_ as ReqMore does.
  byArrival_ = link_.rlkEventLogArrived(handle_, from.c_str(), to.c_str(), SelectionFilter.TypeMask, nullptr, 0,
                                        &arrived_) >= 0 &&
               arrived_ != 0;
  TRawEvent batch[kEventBatchCapacity];
  bool stopped = false;
  while (!stopped) {
    const int16_t count = link_.rlkEventLog(handle_, from.c_str(), to.c_str(), SelectionFilter.TypeMask, batch,
                                            kEventBatchCapacity, &cursor_);
    if (count <= 0) break;
    // The clamp keeps the loop inside batch whatever count the link reports.
    const int n = std::min<int>(count, kEventBatchCapacity);
    for (int i = 0; i < n; ++i) {
      AddEvent(batch[i]);
      if (ProcessMessages) ProcessMessages();
      if (stopRequested_) {
        stopped = true;
        break;
      }
    }
  }
  if (!records_.empty()) Sort();
}

size_t TEventLogView::ReqMore(TDateTime end) { return ReadOn(end, false); }

size_t TEventLogView::ReqArrived(TDateTime end) { return ReadOn(end, byArrival_); }

size_t TEventLogView::ReadOn(TDateTime end, bool byArrival) {
  // AddEvent tests the time range again through SelectionFilter, so without the new end it would
  // drop the events this read is for.
  SelectionFilter.EndTime = end;
  const std::string from = format_.TimeText(SelectionFilter.StartTime).substr(0, 32);
  const std::string to = format_.TimeText(end).substr(0, 32);
  stopRequested_ = false;
  size_t kept = 0;
  // An event read by arrival is late when the list already holds a later one.
  long long newestKept = LLONG_MIN;
  // Times are in days, so 0.5 becomes 43200000 milliseconds. With an empty list newestKept stays
  // at LLONG_MIN and the first event cannot be late.
  if (byArrival)
    for (auto& r : records_)
      newestKept = std::max(newestKept, std::llround(r->Time * static_cast<double>(kMSecsPerDay)));
  TRawEvent batch[kEventBatchCapacity];
  while (!stopRequested_) {
    const int16_t count = byArrival
                              ? link_.rlkEventLogArrived(handle_, from.c_str(), to.c_str(), SelectionFilter.TypeMask,
                                                         batch, kEventBatchCapacity, &arrived_)
                              : link_.rlkEventLog(handle_, from.c_str(), to.c_str(), SelectionFilter.TypeMask, batch,
                                                  kEventBatchCapacity, &cursor_);
    if (count <= 0) break;
    const int n = std::min<int>(count, kEventBatchCapacity);
    for (int i = 0; i < n && !stopRequested_; ++i) {
      if (AddEvent(batch[i])) {
        ++kept;
        // Keep appends at the back and trims at the front, so the back is the record just added;
        // this holds because Sort runs only after the loop.
        TEventLogRecord& r = *records_.back();
        const long long t = std::llround(r.Time * static_cast<double>(kMSecsPerDay));
        // With 1000 as the newest time, an event at 999 is late and one at 1000 is not; the newest
        // stays 1000 either way.
        r.Late = byArrival && t < newestKept;
        newestKept = std::max(newestKept, t);
      }
      if (ProcessMessages) ProcessMessages();
    }
  }
  if (kept > 0) Sort();
  return kept;
}

// Reuses the cached description or adds an empty one, whose address is set after it joins the
// cache so that the indexes follow. The cast relies on statusCache_ holding only TStatusDynam
// objects.
TDynam* TEventLogView::DescribeStatus(const TRawEvent& event, TEventLogRecord& record) {
  TDynam* found = statusCache_.Find(event.Channel, event.Rtu, event.Point);
  auto* d = static_cast<TStatusDynam*>(found ? found : &statusCache_.Add(std::make_unique<TStatusDynam>()));
  d->SetAddress({event.Channel, event.Rtu, event.Point});
  if (HasReserveAddress(PayloadLong(event, 2)))
    d->SetReserve({event.Payload[6], event.Payload[7], PayloadWord(event, 8)});
  d->Refresh(source_);
  // Class data is requested for each event, unlike the name, which Refresh reads at most once a
  // minute.
  ReadClassData(link_, handle_, event.Channel, event.Rtu, event.Point, d->Classes);
  record.ClassNumber = d->Classes.IntValue("ClassNumber", 0);
  return d;
}

TDynam* TEventLogView::DescribeAnalog(const TRawEvent& event) {
  TDynam* found = analogCache_.Find(event.Channel, event.Rtu, event.Point);
  TDynam* d = found ? found : &analogCache_.Add(std::make_unique<TAnalogDynam>());
  d->SetAddress({event.Channel, event.Rtu, event.Point});
  d->Refresh(source_);
  return d;
}

// The marker counts only when all its bits are set. Otherwise a kept twin decides, found by scan
// or by index; the judged record is not yet in either, so it cannot match itself.
bool TEventLogView::JudgeFromReserve(const TRawEvent& event, const TEventLogRecord& record) const {
  if ((PayloadLong(event, 2) & kFromReserveMarker) == kFromReserveMarker) return true;
  if (!record.Description) return false;
  if (PlainReserveJudgement) return PlainReserveScan(records_, *record.Description, record.StateValue, record.UnixTime);
  return reserveIndex_.HasTwin(statusCache_, *record.Description, record.StateValue, record.UnixTime);
}

bool TEventLogView::AddEvent(const TRawEvent& event) {
  auto record = std::make_unique<TEventLogRecord>();
  record->Importance = event.Importance + 2;
  record->Acknowledged = AutoAcknowledge ? 1 : 0;
  const std::string dateText(FieldText(event.DateText, sizeof event.DateText));
  record->DateText = dateText;
  record->Time = ParseEventDateTime(dateText);
  record->UnixTime = link_.String2Utime(dateText.c_str());
  record->ClassNumber = -1;
  record->EventCode = event.Type;
  // The quick test needs only time, type and importance, so a rejected event costs no description
  // or rendering.
  if (!SelectionFilter.PassesFilter(*record, false)) return false;

  TDynam* description = nullptr;
  if (IsStatusFamily(event.Type))
    description = DescribeStatus(event, *record);
  else if (IsAnalogFamily(event.Type))
    description = DescribeAnalog(event);

  if (!renderer_.Render(*record, event, description)) return false;
  if (event.Type == kEventStatus) record->FromReserve = JudgeFromReserve(event, *record);
  // The full test comes after Render and the reserve judgement because it reads what they fill in.
  if (!SelectionFilter.PassesFilter(*record, true)) return false;
  // The result is ignored on purpose: PassesFilter stores it in Visible, so a failing event is
  // kept but hidden.
  if (ViewFilterOn) ViewFilter.PassesFilter(*record, true);

  ++idCounter_;
  record->Id = idCounter_;
  record->IdText = std::to_string(idCounter_);
  Keep(std::move(record));
  return true;
}

void TEventLogView::Keep(std::unique_ptr<TEventLogRecord> record) {
  reserveIndex_.Add(*record);
  records_.push_back(std::move(record));
  // Only the limits 1000 and 5000 trim; other values keep everything. At 1000, the 1001st record
  // pushes out the front one, which must leave the index before pop_front frees it.
  if ((RecordLimit == 5000 || RecordLimit == 1000) && records_.size() > static_cast<size_t>(RecordLimit)) {
    reserveIndex_.Remove(*records_.front());
    records_.pop_front();
  }
}

void TEventLogView::Sort() {
  // Times within one millisecond are equal: compare whole milliseconds, then ids.
  struct TSortKey {
    long long Milliseconds;
    uint32_t Id;
    TEventLogRecord* Record;
  };
  std::vector<TSortKey> keys;
  // Reserving first keeps push_back from allocating while released records are held by raw
  // pointers alone.
  keys.reserve(records_.size());
  for (auto& r : records_)
    keys.push_back({std::llround(r->Time * static_cast<double>(kMSecsPerDay)), r->Id, r.release()});
  // Records 7 and 8 in the same millisecond stay 7, 8, or become 8, 7 when NewestFirst is set.
  const auto before = [this](const TSortKey& a, const TSortKey& b) {
    if (a.Milliseconds != b.Milliseconds)
      return NewestFirst ? a.Milliseconds > b.Milliseconds : a.Milliseconds < b.Milliseconds;
    return NewestFirst ? a.Id > b.Id : a.Id < b.Id;
  };
  // A store delivers in time order: then the list is in order already (ids
  // are unique, so no two keys are equal and any sort gives this one order).
  if (!std::is_sorted(keys.begin(), keys.end(), before)) std::sort(keys.begin(), keys.end(), before);
  // Hands ownership back in the new order; the records stay at their addresses.
  for (size_t i = 0; i < keys.size(); ++i) records_[i].reset(keys[i].Record);
}

}  // namespace nuv2xls
