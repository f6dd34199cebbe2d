/*
 * Keeps one page's list of records. A query fills the view, and pointers to its records pass from
 * base_ through order_ to shown_, each derived from the one before, with byId_ as an index for
 * lookups by id. Rebuild restarts that chain when records are loaded, while ApplyView and SortBy
 * enter it at Order, which raises the version. Acknowledgements travel through the store: the
 * writing methods append events, and MarkAcknowledged reads them back and flags the records they
 * cover. The view owns the records, so the lists must be rebuilt whenever its record list changes.
 */
#include "viewer/ViewerSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "eventlog/EventTime.h"
#include "platform/FormatSettings.h"
#include "platform/ScanFormatted.h"
#include "telemetry/TelemetryReads.h"

namespace nuv2xls {

namespace {

const char* const kColumnCaptions[kColumnCount] = {"№п/п", "Дата/Время", "Наименование", "Состояние",
                                                   "Тип",  "Оператор",   "ТМ адрес"};

// Acknowledgements are looked for up to this date.
const TDateTime kFarFuture = EncodeDate(3000, 1, 1);

// Whole milliseconds make times comparable without floating-point noise in the day fraction.
long long Milliseconds(TDateTime t) { return std::llround(t * static_cast<double>(kMSecsPerDay)); }

// The default branch also catches Number and DateTime, so callers must deal with those first, and
// it leaves out the address suffix that CellText adds.
const std::string& TextOf(const TEventLogRecord& r, int column) {
  switch (static_cast<TColumn>(column)) {
    case TColumn::Name: return r.NameText;
    case TColumn::State: return r.StateText;
    case TColumn::Type: return r.TypeText;
    case TColumn::Operator: return r.OperatorText;
    default: return r.AddressText;
  }
}

// The low byte comes first: bytes 1 and 2 give 1 + 2 * 256 = 513.
uint16_t PayloadScope(const TRawEvent& e) { return static_cast<uint16_t>(e.Payload[0] | e.Payload[1] << 8); }

// The sort key of every record in one 64-bit number: texts by their rank
// among the column's distinct texts (a list holds few of them: point names,
// states, types), so that 300,000 records sort as numbers.
std::vector<uint64_t> SortKeys(const std::vector<TEventLogRecord*>& records, int column) {
  std::vector<uint64_t> keys(records.size());
  switch (static_cast<TColumn>(column)) {
    case TColumn::Number:
      for (size_t i = 0; i < records.size(); ++i) keys[i] = records[i]->Id;
      return keys;
    case TColumn::DateTime:
      // Milliseconds from 1899 fit easily; times before it do not occur.
      for (size_t i = 0; i < records.size(); ++i)
        keys[i] = static_cast<uint64_t>(std::max<long long>(0, Milliseconds(records[i]->Time)));
      return keys;
    default: break;
  }
  // The address cell is two fields; the other texts are taken where they are.
  std::vector<std::string> composed;
  std::vector<std::string_view> texts(records.size());
  // composed gets its full size before any view is taken into it; growing it later would move the
  // strings and leave the views in texts dangling.
  if (static_cast<TColumn>(column) == TColumn::Address) composed.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    if (composed.empty()) {
      texts[i] = TextOf(*records[i], column);
    } else {
      composed[i] = CellText(*records[i], column);
      texts[i] = composed[i];
    }
  }
  // Ranks follow plain byte order, with no locale. For "b", "a", "b" the distinct texts sort to
  // "a" = 0 and "b" = 1, so the keys are 1, 0, 1.
  std::unordered_map<std::string_view, uint64_t> ranks;
  for (std::string_view text : texts) ranks.emplace(text, 0);
  std::vector<std::string_view> distinct;
  distinct.reserve(ranks.size());
  for (auto& entry : ranks) distinct.push_back(entry.first);
  std::sort(distinct.begin(), distinct.end());
  for (size_t r = 0; r < distinct.size(); ++r) ranks[distinct[r]] = r;
  for (size_t i = 0; i < records.size(); ++i) keys[i] = ranks[texts[i]];
  return keys;
}

}  // namespace

const char* ColumnCaption(int column) { return column >= 0 && column < kColumnCount ? kColumnCaptions[column] : ""; }

std::string CellText(const TEventLogRecord& r, int column) {
  switch (static_cast<TColumn>(column)) {
    case TColumn::Number: return r.IdText;
    case TColumn::DateTime: return r.DateText;
    case TColumn::Address: return r.AddressSuffix.empty() ? r.AddressText : r.AddressText + " " + r.AddressSuffix;
    default: return TextOf(r, column);
  }
}

// All three numbers must be read and lie within 0..65535, because Acknowledge narrows them to 16
// bits: a channel of 65536 would turn into 0 and name another point.
std::optional<TPointAddress> RecordPointAddress(const TEventLogRecord& r) {
  const std::string& text = r.AddressText;
  if (text.size() < 4 || (text.compare(0, 3, "#TC") != 0 && text.compare(0, 3, "#TT") != 0)) return std::nullopt;
  int32_t channel = 0, rtu = 0, point = 0;
  if (ScanFormatted(text.c_str() + 3, "%d:%d:%d", {&channel, &rtu, &point}) != 3) return std::nullopt;
  if (channel < 0 || channel > 65535 || rtu < 0 || rtu > 65535 || point < 0 || point > 65535) return std::nullopt;
  return TPointAddress{channel, rtu, point};
}

TViewerSession::TViewerSession(TViewerStore& store)
    : store_(store), view_(std::make_unique<TEventLogView>(store.Link, store.Handle, store.Classes, store.Ticks)) {}

void TViewerSession::Query(TDateTime start, std::optional<TDateTime> end, TDateTime now) {
  TfrmEventFilter& filter = view_->SelectionFilter;
  filter.Controls.dte.Start = start;
  // A growing range reads up to the current second; Poll moves the end on.
  filter.Controls.dte.End = QueryEnd(end ? *end : std::floor(now * kSecondsPerDay) / kSecondsPerDay);
  filter.ApplyControls();
  // MarkAcknowledged reads the store from start_, and an empty end_ is what makes the range
  // growing, so both are set before the query runs.
  start_ = start;
  end_ = end;
  queried_ = true;
  // One snapshot of the store for the whole query, as for one report.
  TTelemetryReads reads(store_.Link, store_.Handle);
  try {
    view_->ReqBtnClick();
  } catch (...) {
    // The view's records may have changed before the failure, so the lists are taken anew before
    // the error goes on to the caller.
    Rebuild();
    throw;
  }
  // A new range needs a new reading: the cursor returns to 0 and the acknowledgements of the
  // former range are dropped.
  acknowledgements_ = {};
  MarkAcknowledged(true);
  Rebuild();
}

// Returns 0 before the first query and for a range with a fixed end. The result counts added
// records only; rows that were merely marked show up as a new version.
size_t TViewerSession::Poll(TDateTime now) {
  if (!Growing()) return 0;
  TTelemetryReads reads(store_.Link, store_.Handle);
  const size_t added = view_->ReqMore(QueryEnd(std::floor(now * kSecondsPerDay) / kSecondsPerDay));
  // Runs even when no record was added, since another page may have acknowledged points in the
  // meantime.
  const size_t marked = MarkAcknowledged(added > 0);
  if (added > 0)
    Rebuild();
  else if (marked > 0)
    ++version_;
  return added;
}

// Order reads the Visible flags when the filter is on, so they have to be settled for every record
// before it is called.
void TViewerSession::ApplyView() {
  TEventLogView& v = *view_;
  for (TEventLogRecord* r : base_) {
    if (v.ViewFilterOn)
      v.ViewFilter.PassesFilter(*r, true);
    else
      r->Visible = true;
  }
  Order();
}

void TViewerSession::SortBy(int column, bool descending) {
  // An unknown column falls back to -1, the query's order.
  sortColumn_ = column >= 0 && column < kColumnCount ? column : -1;
  sortDescending_ = descending;
  Order();
}

void TViewerSession::Rebuild() {
  base_.clear();
  byId_.clear();
  base_.reserve(view_->Records().size());
  for (auto& r : view_->Records()) base_.push_back(r.get());
  byId_ = base_;
  std::sort(byId_.begin(), byId_.end(),
            [](const TEventLogRecord* a, const TEventLogRecord* b) { return a->Id < b->Id; });
  Order();
}

void TViewerSession::Order() {
  if (sortColumn_ < 0) {
    order_ = base_;
  } else {
    // Key and position in one pair: equal keys keep the query's order either way.
    const std::vector<uint64_t> keys = SortKeys(base_, sortColumn_);
    std::vector<std::pair<uint64_t, uint32_t>> order(base_.size());
    // Complementing the key reverses the keys but not the positions. Keys 3, 7, 3 sorted
    // descending give positions 1, 0, 2: the 7 first, then the two 3s as the query had them.
    for (size_t i = 0; i < base_.size(); ++i)
      order[i] = {sortDescending_ ? ~keys[i] : keys[i], static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end());
    order_.resize(base_.size());
    for (size_t i = 0; i < order.size(); ++i) order_[i] = base_[order[i].second];
  }
  if (view_->ViewFilterOn) {
    shown_.clear();
    for (TEventLogRecord* r : order_)
      if (r->Visible) shown_.push_back(r);
  } else {
    shown_ = order_;
  }
  ++version_;
}

// Works in two steps: new acknowledgements are gathered into the latest time per point and per
// general scope, then every unmarked record is compared with them. It walks the view's records
// rather than base_, so it may run before Rebuild.
size_t TViewerSession::MarkAcknowledged(bool recordsAdded) {
  // The acknowledgements logged since the last look, read on from its cursor.
  const TFormatSettings& format = TFormatSettings::Russian();
  const std::string from = format.TimeText(start_), to = format.TimeText(kFarFuture);
  TAcknowledgements& acks = acknowledgements_;
  bool newAcknowledgements = false;
  TRawEvent batch[kEventBatchCapacity];
  for (;;) {
    const int16_t count = store_.Link.rlkEventLog(store_.Handle, from.c_str(), to.c_str(), kEventAcknowledge, batch,
                                                  kEventBatchCapacity, &acks.Cursor);
    if (count <= 0) break;
    // The count is capped at the batch size so that the loop cannot run past the array.
    for (int i = 0; i < std::min<int>(count, kEventBatchCapacity); ++i) {
      const TRawEvent& e = batch[i];
      TDateTime t = 0;
      try {
        // strnlen stops at the end of the field when the text fills it without a terminating zero.
        // An event whose date cannot be read is skipped.
        t = ParseEventDateTime(std::string(e.DateText, strnlen(e.DateText, sizeof e.DateText)));
      } catch (const EConvertError&) {
        continue;
      }
      newAcknowledgements = true;
      auto later = [t](std::optional<TDateTime>& slot) { slot = slot ? std::max(*slot, t) : t; };
      // The address 0:0:0 marks a general acknowledgement, and its payload tells which family it
      // covers. It never enters the per-point map.
      if (e.Channel == 0 && e.Rtu == 0 && e.Point == 0) {
        if (PayloadScope(e) == kAcknowledgeAllStatus)
          later(acks.AllStatus);
        else if (PayloadScope(e) == kAcknowledgeAllAnalog)
          later(acks.AllAnalog);
        continue;
      }
      auto [it, added] = acks.Latest.emplace(TPointAddress{e.Channel, e.Rtu, e.Point}, t);
      if (!added) it->second = std::max(it->second, t);
    }
  }
  // Without new acknowledgements the old records cannot change, but added records must still be
  // compared with those gathered earlier.
  if (!newAcknowledgements && !recordsAdded) return 0;
  const auto& latest = acks.Latest;
  const std::optional<TDateTime> allStatus = acks.AllStatus, allAnalog = acks.AllAnalog;
  size_t marked = 0;
  for (auto& r : view_->Records()) {
    if (r->Acknowledged) continue;
    const long long when = Milliseconds(r->Time);
    // An acknowledgement covers events up to and including its own millisecond: one at
    // 10:00:00.500 covers a record at .500 but not one at .501.
    auto covers = [when](std::optional<TDateTime> ack) { return ack && Milliseconds(*ack) >= when; };
    // Acknowledgement events count as acknowledged themselves. The point lookup comes last because
    // it has to parse the address text.
    bool acknowledged = r->EventCode == kEventAcknowledge;
    if (!acknowledged) acknowledged = IsAnalogFamily(r->EventCode) ? covers(allAnalog) : covers(allStatus);
    if (!acknowledged && !latest.empty()) {
      if (auto address = RecordPointAddress(*r)) {
        auto it = latest.find(*address);
        acknowledged = it != latest.end() && covers(it->second);
      }
    }
    if (acknowledged) {
      r->Acknowledged = 1;
      ++marked;
    }
  }
  return marked;
}

TEventLogRecord* TViewerSession::FindId(uint32_t id) const {
  // The search stops at the first id not below the one asked for, hence the equality check: among
  // 2, 5, 9 a search for 6 lands on 9 and yields null.
  auto it = std::lower_bound(byId_.begin(), byId_.end(), id,
                             [](const TEventLogRecord* r, uint32_t value) { return r->Id < value; });
  return it != byId_.end() && (*it)->Id == id ? *it : nullptr;
}

size_t TViewerSession::Acknowledge(const std::vector<uint32_t>& ids, const std::string& operatorName, int64_t unixNow,
                                   int msecNow) {
  std::vector<TAcknowledgement> acknowledgements;
  std::unordered_map<TPointAddress, bool, TPointAddressHash> seen;
  for (uint32_t id : ids) {
    TEventLogRecord* record = FindId(id);
    if (!record || record->Acknowledged) continue;
    auto address = RecordPointAddress(*record);
    // Several chosen records of one point lead to a single event; unknown ids and records already
    // marked were passed over above.
    if (!address || !seen.emplace(*address, true).second) continue;
    acknowledgements.push_back({static_cast<uint16_t>(address->Channel), static_cast<uint16_t>(address->Rtu),
                                static_cast<uint16_t>(address->Point), 0, operatorName});
  }
  store_.Writer.WriteAcknowledgements(acknowledgements, unixNow, msecNow);
  TTelemetryReads reads(store_.Link, store_.Handle);
  // Marks come from reading the store back, not from ids, so the result can exceed the number of
  // ids: earlier records of the same point and acknowledgements from other pages count too.
  const size_t marked = MarkAcknowledged(false);
  ++version_;
  return marked;
}

// Writes one event for each scope, since a general acknowledgement covers either status signals or
// analog values, and then marks records by the same reading back as Acknowledge.
size_t TViewerSession::AcknowledgeAll(const std::string& operatorName, int64_t unixNow, int msecNow) {
  store_.Writer.WriteAcknowledgements(
      {{0, 0, 0, kAcknowledgeAllStatus, operatorName}, {0, 0, 0, kAcknowledgeAllAnalog, operatorName}}, unixNow,
      msecNow);
  TTelemetryReads reads(store_.Link, store_.Handle);
  const size_t marked = MarkAcknowledged(false);
  ++version_;
  return marked;
}

}  // namespace nuv2xls
