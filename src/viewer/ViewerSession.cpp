#include "viewer/ViewerSession.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "eventlog/EventTime.h"
#include "platform/FormatSettings.h"
#include "platform/ScanFormatted.h"
#include "telemetry/TelemetryError.h"
#include "telemetry/TelemetryReads.h"
#include "viewer/FilterJson.h"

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

// A record's importance (as delivered + 2) for Аварийные.
constexpr int32_t kAlarmImportance = 5;

// What a record takes in memory, about: itself and the texts beyond the
// strings' own buffers.
size_t RecordBytes(const TEventLogRecord& r) {
  size_t bytes = sizeof(TEventLogRecord) + sizeof(std::unique_ptr<TEventLogRecord>);
  for (const std::string* text : {&r.IdText, &r.NameText, &r.DateText, &r.TypeText, &r.StateText, &r.OperatorText,
                                  &r.AddressText, &r.AddressSuffix})
    if (text->capacity() > 15) bytes += text->capacity() + 1;
  return bytes;
}

// Latin and Cyrillic capitals (UTF-8) to small letters, for a search in any case.
std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xD0 && i + 1 < out.size()) {
      unsigned char& n = reinterpret_cast<unsigned char&>(out[i + 1]);
      if (n >= 0x90 && n <= 0x9F) {  // А..П
        n = static_cast<unsigned char>(n + 0x20);
      } else if (n >= 0xA0 && n <= 0xAF) {  // Р..Я
        out[i] = static_cast<char>(0xD1);
        n = static_cast<unsigned char>(n - 0x20);
      } else if (n == 0x81) {  // Ё
        out[i] = static_cast<char>(0xD1);
        n = 0x91;
      }
      ++i;
    }
  }
  return out;
}

bool RowHolds(const TEventLogRecord& r, const std::string& foldedNeedle) {
  for (int c = 0; c < kColumnCount; ++c)
    if (FoldCase(CellText(r, c)).find(foldedNeedle) != std::string::npos) return true;
  return false;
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

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Every control of a filter as words: the checked types and importances, the
// extended filter with its lists, the classes when not all are on.
std::string FilterText(const TfrmEventFilter& filter) {
  const TEventFilterControls& c = filter.Controls;
  auto checked = [](std::initializer_list<const TCheckBox*> boxes) {
    std::vector<std::string> on;
    for (const TCheckBox* b : boxes)
      if (b->Checked) on.push_back(b->Caption);
    return on.empty() ? std::string("нет") : Joined(on, ", ");
  };
  std::string text =
      "типы: " + checked({&c.cbStatus, &c.cbAlarm, &c.cbControl, &c.cbAcknowledge, &c.cbManualSet, &c.cbExtended}) +
      "; важность: " + checked({&c.CheckBox5, &c.CheckBox6, &c.CheckBox7, &c.CheckBox8});
  if (c.cbExcludeReserve.Checked) text += "; " + c.cbExcludeReserve.Caption;
  const auto& classes = c.clbClasses;
  std::vector<std::string> on;
  for (size_t i = 0; i < classes.Items.size() && i < classes.Checked.size(); ++i)
    if (classes.Checked[i]) on.push_back(classes.Items[i]);
  if (on.size() != classes.Items.size())
    text += "; " + classes.Caption + ": " + (on.empty() ? "нет" : Joined(on, ", "));
  if (c.EnableExtFilter.Checked) {
    auto item = [](const TRadioGroup& g) {
      return g.ItemIndex >= 0 && static_cast<size_t>(g.ItemIndex) < g.Items.size() ? g.Items[g.ItemIndex] : "";
    };
    text += "; расширенный фильтр (" + item(c.ApplyOrder) + ", " + item(c.MatchArea) + ")";
    for (const auto& [caption, lines] :
         {std::pair{"включая", &c.IncludeList.Lines}, std::pair{"исключая", &c.ExcludeList.Lines},
          std::pair{"объекты", &c.ObjectsList.Lines}})
      if (!lines->empty()) text += std::string("; ") + caption + ": " + Joined(*lines, " | ");
  }
  return text;
}

}  // namespace

std::string TimeZoneText() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff;
  char text[64];
  std::snprintf(text, sizeof text, "%s, UTC%c%02ld:%02ld", local.tm_zone ? local.tm_zone : "", offset < 0 ? '-' : '+',
                std::labs(offset) / 3600, std::labs(offset) % 3600 / 60);
  return text;
}

const char* ColumnCaption(int column) { return column >= 0 && column < kColumnCount ? kColumnCaptions[column] : ""; }

std::string CellText(const TEventLogRecord& r, int column) {
  switch (static_cast<TColumn>(column)) {
    case TColumn::Number: return r.IdText;
    case TColumn::DateTime: return r.DateText;
    // One blank between the address and its suffix, which may bring its own.
    case TColumn::Address:
      if (r.AddressSuffix.empty()) return r.AddressText;
      return r.AddressText + (r.AddressSuffix.front() == ' ' ? "" : " ") + r.AddressSuffix;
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

TViewerSession::TViewerSession(TViewerStore& store, TSessionLimits limits)
    : store_(store),
      limits_(std::move(limits)),
      own_(store.Connect ? store.Connect() : TViewerLink{}),
      link_(own_.Link ? *own_.Link : store.Link),
      handle_(own_.Link ? own_.Handle : store.Handle) {
  if (own_.Link && own_.Handle == 0) throw ETelemetryError("cannot open the telemetry store for a page");
  view_ = NewView();
  applied_ = NewView();
}

TViewerSession::~TViewerSession() {
  view_.reset();
  applied_.reset();
  if (own_.Link && own_.Handle != 0) own_.Link->rlkDisconnect(own_.Handle);
}

std::unique_ptr<TEventLogView> TViewerSession::NewView() const {
  return std::make_unique<TEventLogView>(link_, handle_, store_.Classes, store_.Ticks);
}

// One pass over the events ends early, and is refused, when the program
// stops, when it takes longer than its budget (a pattern that backtracks
// takes many milliseconds an event, within PCRE2's own limits), or when the
// list outgrows the memory the session may take.
class TViewerSession::TPass {
 public:
  TPass(const TSessionLimits& limits, TEventLogView* view)
      : limits_(limits), view_(view), start_(std::chrono::steady_clock::now()) {
    if (view_) view_->ProcessMessages = [this] { Watch(); };
  }
  ~TPass() {
    if (view_) view_->ProcessMessages = nullptr;
  }
  TPass(const TPass&) = delete;
  TPass& operator=(const TPass&) = delete;

  // True when the pass must end; the view, if any, is asked to stop.
  bool Over() {
    if (!reason_) {
      if (limits_.Stopping && *limits_.Stopping)
        reason_ = Reason::Stopping;
      else if (std::chrono::steady_clock::now() - start_ > limits_.PassBudget)
        reason_ = Reason::Budget;
    }
    if (reason_ && view_) view_->RequestStop();
    return reason_.has_value();
  }
  // Throws for the reason the pass ended early, if any.
  void Check() const {
    if (!reason_) return;
    switch (*reason_) {
      case Reason::Stopping: throw EPassRefused(503, "Сервер останавливается: выборка прервана");
      case Reason::Budget: {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.PassBudget).count();
        throw EPassRefused(422, "Фильтр слишком сложный: проверка прервана через " + std::to_string(seconds) +
                                    " с; показан прежний список");
      }
      case Reason::Memory:
        throw EPassRefused(507, "Выборка не помещается в память просмотра (" + std::to_string(allowance_ >> 20) +
                                    " МБ свободно): сузьте диапазон или фильтр; показан прежний список");
    }
  }

 private:
  enum class Reason { Stopping, Budget, Memory };
  // After each event: a pattern may take many milliseconds an event, so the
  // clock is read every time; the memory only now and then.
  void Watch() {
    if (Over() || ++events_ % 1024 != 0 || !limits_.MemoryAllowance || !view_) return;
    allowance_ = limits_.MemoryAllowance();
    if (view_->RecordCount() * kRecordBytesEstimate > allowance_) {
      reason_ = Reason::Memory;
      view_->RequestStop();
    }
  }

  const TSessionLimits& limits_;
  TEventLogView* view_;
  std::chrono::steady_clock::time_point start_;
  std::optional<Reason> reason_;
  size_t events_ = 0;
  size_t allowance_ = 0;
};

void TViewerSession::Query(TDateTime start, std::optional<TDateTime> end, TDateTime now) {
  // The query fills a view of its own; the list shown stays until it is done.
  std::unique_ptr<TEventLogView> next = NewView();
  CopyFilterControls(view_->SelectionFilter, next->SelectionFilter);
  CopyFilterControls(view_->ViewFilter, next->ViewFilter);
  next->ViewFilterOn = view_->ViewFilterOn;
  next->RecordLimit = view_->RecordLimit;
  next->NewestFirst = view_->NewestFirst;
  TfrmEventFilter& filter = next->SelectionFilter;
  filter.Controls.dte.Start = start;
  // A growing range reads up to the current second; Poll moves the end on.
  filter.Controls.dte.End = QueryEnd(end ? *end : std::floor(now * kSecondsPerDay) / kSecondsPerDay);
  filter.ApplyControls();
  try {
    // One snapshot of the store for the whole query, as for one report.
    TTelemetryReads reads(link_, handle_);
    TPass pass(limits_, next.get());
    next->ReqBtnClick();
    pass.Over();
    pass.Check();
  } catch (...) {
    next.reset();
    RestoreFilters();
    ReleaseFreedMemory();
    throw;
  }
  view_.swap(next);
  next.reset();
  start_ = start;
  end_ = end;
  queried_ = true;
  acknowledgements_ = {};
  {
    TTelemetryReads reads(link_, handle_);
    MarkAcknowledged(true);
  }
  Rebuild();
  KeepFilters();
  ReleaseFreedMemory();
}

void TViewerSession::KeepFilters() {
  CopyFilterControls(view_->SelectionFilter, applied_->SelectionFilter);
  applied_->SelectionFilter.Controls.dte = view_->SelectionFilter.Controls.dte;
  CopyFilterControls(view_->ViewFilter, applied_->ViewFilter);
  applied_->ViewFilterOn = view_->ViewFilterOn;
}

void TViewerSession::RestoreFilters() {
  CopyFilterControls(applied_->SelectionFilter, view_->SelectionFilter);
  CopyFilterControls(applied_->ViewFilter, view_->ViewFilter);
  view_->ViewFilterOn = applied_->ViewFilterOn;
}

// The freed list goes back to the system: otherwise the allocator keeps it in
// the arena of the thread that freed it, and each request thread grows its own.
void TViewerSession::ReleaseFreedMemory() { malloc_trim(0); }

size_t TViewerSession::Poll(TDateTime now) {
  alarmsAdded_ = 0;
  if (!Growing()) return 0;
  TTelemetryReads reads(link_, handle_);
  const uint32_t lastId = MaxId();
  size_t added = 0;
  {
    TPass pass(limits_, view_.get());
    added = view_->ReqArrived(QueryEnd(std::floor(now * kSecondsPerDay) / kSecondsPerDay));
  }
  // The new records are those with higher ids than the list had.
  if (added > 0)
    for (auto& r : view_->Records())
      if (r->Id > lastId && r->Importance == kAlarmImportance && (!view_->ViewFilterOn || r->Visible)) ++alarmsAdded_;
  const size_t marked = MarkAcknowledged(added > 0);
  if (added > 0)
    Rebuild();
  else if (marked > 0)
    ++version_;
  return added;
}

void TViewerSession::ApplyView() {
  TEventLogView& v = *view_;
  std::vector<bool> before;
  before.reserve(base_.size());
  for (TEventLogRecord* r : base_) before.push_back(r->Visible);
  TPass pass(limits_, nullptr);
  try {
    for (size_t i = 0; i < base_.size(); ++i) {
      if (pass.Over()) break;
      TEventLogRecord* r = base_[i];
      if (v.ViewFilterOn)
        v.ViewFilter.PassesFilter(*r, true);
      else
        r->Visible = true;
    }
    pass.Check();
  } catch (...) {
    for (size_t i = 0; i < base_.size(); ++i) base_[i]->Visible = before[i];
    RestoreFilters();
    throw;
  }
  KeepFilters();
  Order();
}

void TViewerSession::Search(const std::string& text) {
  search_ = text;
  Filter();
  ++version_;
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
  size_t bytes = 0;
  for (TEventLogRecord* r : base_) bytes += RecordBytes(*r);
  memoryBytes_ = bytes + 4 * sizeof(TEventLogRecord*) * base_.size();
}

uint32_t TViewerSession::MaxId() const { return byId_.empty() ? 0 : byId_.back()->Id; }

void TViewerSession::Order() {
  if (sortColumn_ < 0) {
    order_ = base_;
  } else {
    // Key and position in one pair: equal keys keep the query's order either way.
    const std::vector<uint64_t> keys = SortKeys(base_, sortColumn_);
    std::vector<std::pair<uint64_t, uint32_t>> order(base_.size());
    for (size_t i = 0; i < base_.size(); ++i)
      order[i] = {sortDescending_ ? ~keys[i] : keys[i], static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end());
    order_.resize(base_.size());
    for (size_t i = 0; i < order.size(); ++i) order_[i] = base_[order[i].second];
  }
  Filter();
  ++version_;
}

void TViewerSession::Filter() {
  const std::string needle = FoldCase(search_);
  if (!view_->ViewFilterOn && needle.empty()) {
    shown_ = order_;
    return;
  }
  shown_.clear();
  for (TEventLogRecord* r : order_)
    if ((!view_->ViewFilterOn || r->Visible) && (needle.empty() || RowHolds(*r, needle))) shown_.push_back(r);
}

std::vector<std::string> TViewerSession::SelectionText() const {
  if (!queried_) return {};
  const TFormatSettings& format = TFormatSettings::Russian();
  std::vector<std::string> lines;
  lines.push_back("Выборка: " + format.TimeText(start_) + " – " + (end_ ? format.TimeText(*end_) : "сейчас"));
  lines.push_back("Фильтр выборки: " + FilterText(applied_->SelectionFilter));
  if (applied_->ViewFilterOn) lines.push_back("Фильтр просмотра: " + FilterText(applied_->ViewFilter));
  if (!search_.empty()) lines.push_back("Поиск: " + search_);
  return lines;
}

size_t TViewerSession::UnacknowledgedCount() const {
  // Every answer carries the count: it is counted once per change of the
  // rows, over the query's order when all are shown (the records lie in
  // memory in that order; a sorted list would visit them at random).
  if (unacknowledged_.first == version_) return unacknowledged_.second;
  const std::vector<TEventLogRecord*>& rows = shown_.size() == base_.size() ? base_ : shown_;
  size_t n = 0;
  for (const TEventLogRecord* r : rows) n += r->Acknowledged == 0;
  unacknowledged_ = {version_, n};
  return n;
}

std::vector<uint32_t> TViewerSession::ShownIds() const {
  std::vector<uint32_t> ids;
  ids.reserve(shown_.size());
  for (const TEventLogRecord* r : shown_) ids.push_back(r->Id);
  return ids;
}

size_t TViewerSession::MarkAcknowledged(bool recordsAdded) {
  // The acknowledgements logged since the last look, read on from its cursor.
  const TFormatSettings& format = TFormatSettings::Russian();
  const std::string from = format.TimeText(start_), to = format.TimeText(kFarFuture);
  TAcknowledgements& acks = acknowledgements_;
  bool newAcknowledgements = false;
  TRawEvent batch[kEventBatchCapacity];
  for (;;) {
    const int16_t count = link_.rlkEventLog(handle_, from.c_str(), to.c_str(), kEventAcknowledge, batch,
                                            kEventBatchCapacity, &acks.Cursor);
    if (count <= 0) break;
    for (int i = 0; i < std::min<int>(count, kEventBatchCapacity); ++i) {
      const TRawEvent& e = batch[i];
      TDateTime t = 0;
      try {
        t = ParseEventDateTime(std::string(e.DateText, strnlen(e.DateText, sizeof e.DateText)));
      } catch (const EConvertError&) {
        continue;
      }
      newAcknowledgements = true;
      auto later = [t](std::optional<TDateTime>& slot) { slot = slot ? std::max(*slot, t) : t; };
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
  if (!newAcknowledgements && !recordsAdded) return 0;
  const auto& latest = acks.Latest;
  const std::optional<TDateTime> allStatus = acks.AllStatus, allAnalog = acks.AllAnalog;
  size_t marked = 0;
  for (auto& r : view_->Records()) {
    if (r->Acknowledged) continue;
    const long long when = Milliseconds(r->Time);
    auto covers = [when](std::optional<TDateTime> ack) { return ack && Milliseconds(*ack) >= when; };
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
    if (!address || !seen.emplace(*address, true).second) continue;
    acknowledgements.push_back({static_cast<uint16_t>(address->Channel), static_cast<uint16_t>(address->Rtu),
                                static_cast<uint16_t>(address->Point), 0, operatorName});
  }
  if (!acknowledgements.empty()) {
    std::lock_guard<std::mutex> lock(store_.WriterMutex);
    store_.Writer.WriteAcknowledgements(acknowledgements, unixNow, msecNow);
  }
  TTelemetryReads reads(link_, handle_);
  const size_t marked = MarkAcknowledged(false);
  ++version_;
  return marked;
}

size_t TViewerSession::AcknowledgeAll(const std::string& operatorName, int64_t unixNow, int msecNow) {
  // Nothing to acknowledge writes nothing: a click on an acknowledged list
  // would otherwise log two events each time.
  bool status = false, analog = false;
  for (const auto& r : view_->Records()) {
    if (r->Acknowledged) continue;
    (IsAnalogFamily(r->EventCode) ? analog : status) = true;
  }
  std::vector<TAcknowledgement> acknowledgements;
  if (status) acknowledgements.push_back({0, 0, 0, kAcknowledgeAllStatus, operatorName});
  if (analog) acknowledgements.push_back({0, 0, 0, kAcknowledgeAllAnalog, operatorName});
  if (acknowledgements.empty()) return 0;
  {
    std::lock_guard<std::mutex> lock(store_.WriterMutex);
    store_.Writer.WriteAcknowledgements(acknowledgements, unixNow, msecNow);
  }
  TTelemetryReads reads(link_, handle_);
  const size_t marked = MarkAcknowledged(false);
  ++version_;
  return marked;
}

}  // namespace nuv2xls
