#include "viewer/ViewerSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "eventlog/EventTime.h"
#include "platform/FormatSettings.h"
#include "report/ScanFormatted.h"

namespace nuv2xls {

namespace {

const char* const kColumnCaptions[kColumnCount] = {"№п/п", "Дата/Время", "Наименование", "Состояние",
                                                   "Тип",  "Оператор",   "ТМ адрес"};

// Acknowledgements are looked for up to this date.
const TDateTime kFarFuture = EncodeDate(3000, 1, 1);

long long Milliseconds(TDateTime t) { return std::llround(t * static_cast<double>(kMSecsPerDay)); }

const std::string& TextOf(const TEventLogRecord& r, int column) {
  switch (static_cast<TColumn>(column)) {
    case TColumn::Name: return r.NameText;
    case TColumn::State: return r.StateText;
    case TColumn::Type: return r.TypeText;
    case TColumn::Operator: return r.OperatorText;
    default: return r.AddressText;
  }
}

int CompareRecords(const TEventLogRecord& a, const TEventLogRecord& b, int column) {
  switch (static_cast<TColumn>(column)) {
    case TColumn::Number: return a.Id < b.Id ? -1 : a.Id > b.Id ? 1 : 0;
    case TColumn::DateTime: {
      const long long x = Milliseconds(a.Time), y = Milliseconds(b.Time);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case TColumn::Address:
      if (int c = a.AddressText.compare(b.AddressText)) return c;
      return a.AddressSuffix.compare(b.AddressSuffix);
    default: return TextOf(a, column).compare(TextOf(b, column));
  }
}

uint16_t PayloadScope(const TRawEvent& e) { return static_cast<uint16_t>(e.Payload[0] | e.Payload[1] << 8); }

} // namespace

const char* ColumnCaption(int column) {
  return column >= 0 && column < kColumnCount ? kColumnCaptions[column] : "";
}

std::string CellText(const TEventLogRecord& r, int column) {
  switch (static_cast<TColumn>(column)) {
    case TColumn::Number: return r.IdText;
    case TColumn::DateTime: return r.DateText;
    case TColumn::Address: return r.AddressSuffix.empty() ? r.AddressText : r.AddressText + " " + r.AddressSuffix;
    default: return TextOf(r, column);
  }
}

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
  start_ = start;
  end_ = end;
  queried_ = true;
  try {
    view_->ReqBtnClick();
  } catch (...) {
    Rebuild();
    throw;
  }
  MarkAcknowledged();
  Rebuild();
}

size_t TViewerSession::Poll(TDateTime now) {
  if (!Growing()) return 0;
  const size_t added = view_->ReqMore(QueryEnd(std::floor(now * kSecondsPerDay) / kSecondsPerDay));
  const size_t marked = MarkAcknowledged();
  if (added > 0) Rebuild();
  else if (marked > 0) ++version_;
  return added;
}

void TViewerSession::ApplyView() {
  TEventLogView& v = *view_;
  for (TEventLogRecord* r : base_) {
    if (v.ViewFilterOn) v.ViewFilter.PassesFilter(*r, true);
    else r->Visible = true;
  }
  Order();
}

void TViewerSession::SortBy(int column, bool descending) {
  sortColumn_ = column >= 0 && column < kColumnCount ? column : -1;
  sortDescending_ = descending;
  Order();
}

void TViewerSession::Rebuild() {
  base_.clear();
  byId_.clear();
  base_.reserve(view_->Records().size());
  for (auto& r : view_->Records()) {
    base_.push_back(r.get());
    byId_.emplace(r->Id, r.get());
  }
  Order();
}

void TViewerSession::Order() {
  order_ = base_;
  if (sortColumn_ >= 0) {
    const int column = sortColumn_;
    const bool descending = sortDescending_;
    std::stable_sort(order_.begin(), order_.end(), [column, descending](const TEventLogRecord* a, const TEventLogRecord* b) {
      const int c = CompareRecords(*a, *b, column);
      return descending ? c > 0 : c < 0;
    });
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

size_t TViewerSession::MarkAcknowledged() {
  // The latest acknowledgement of every point, and the latest general ones.
  std::unordered_map<TPointAddress, TDateTime, TPointAddressHash> latest;
  std::optional<TDateTime> allStatus, allAnalog;
  const TFormatSettings& format = TFormatSettings::Russian();
  const std::string from = format.TimeText(start_), to = format.TimeText(kFarFuture);
  uint32_t cursor = 0;
  TRawEvent batch[kEventBatchCapacity];
  for (;;) {
    const int16_t count = store_.Link.rlkEventLog(store_.Handle, from.c_str(), to.c_str(), kEventAcknowledge, batch,
                                                  kEventBatchCapacity, &cursor);
    if (count <= 0) break;
    for (int i = 0; i < std::min<int>(count, kEventBatchCapacity); ++i) {
      const TRawEvent& e = batch[i];
      TDateTime t = 0;
      try {
        t = ParseEventDateTime(std::string(e.DateText, strnlen(e.DateText, sizeof e.DateText)));
      } catch (const EConvertError&) {
        continue;
      }
      auto later = [t](std::optional<TDateTime>& slot) { slot = slot ? std::max(*slot, t) : t; };
      if (e.Channel == 0 && e.Rtu == 0 && e.Point == 0) {
        if (PayloadScope(e) == kAcknowledgeAllStatus) later(allStatus);
        else if (PayloadScope(e) == kAcknowledgeAllAnalog) later(allAnalog);
        continue;
      }
      auto [it, added] = latest.emplace(TPointAddress{e.Channel, e.Rtu, e.Point}, t);
      if (!added) it->second = std::max(it->second, t);
    }
  }
  size_t marked = 0;
  for (auto& r : view_->Records()) {
    if (r->Acknowledged) continue;
    const long long when = Milliseconds(r->Time);
    auto covers = [when](std::optional<TDateTime> ack) { return ack && Milliseconds(*ack) >= when; };
    bool acknowledged = r->EventCode == kEventAcknowledge;
    if (!acknowledged) acknowledged = IsAnalogFamily(r->EventCode) ? covers(allAnalog) : covers(allStatus);
    if (!acknowledged) {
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

size_t TViewerSession::Acknowledge(const std::vector<uint32_t>& ids, const std::string& operatorName, int64_t unixNow,
                                   int msecNow) {
  std::vector<TAcknowledgement> acknowledgements;
  std::unordered_map<TPointAddress, bool, TPointAddressHash> seen;
  for (uint32_t id : ids) {
    auto it = byId_.find(id);
    if (it == byId_.end() || it->second->Acknowledged) continue;
    auto address = RecordPointAddress(*it->second);
    if (!address || !seen.emplace(*address, true).second) continue;
    acknowledgements.push_back({static_cast<uint16_t>(address->Channel), static_cast<uint16_t>(address->Rtu),
                                static_cast<uint16_t>(address->Point), 0, operatorName});
  }
  store_.Writer.WriteAcknowledgements(acknowledgements, unixNow, msecNow);
  const size_t marked = MarkAcknowledged();
  ++version_;
  return marked;
}

size_t TViewerSession::AcknowledgeAll(const std::string& operatorName, int64_t unixNow, int msecNow) {
  store_.Writer.WriteAcknowledgements(
      {{0, 0, 0, kAcknowledgeAllStatus, operatorName}, {0, 0, 0, kAcknowledgeAllAnalog, operatorName}}, unixNow,
      msecNow);
  const size_t marked = MarkAcknowledged();
  ++version_;
  return marked;
}

} // namespace nuv2xls
