// What one open page of the viewer works on: its event log view (selection
// and view filter, the loaded records), the display order of the records
// sorted by a column, the rows the view filter leaves, and the marks of
// acknowledged records.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "eventlog/EventLogView.h"
#include "telemetry/EventLogWriter.h"
#include "viewer/RangeTemplates.h"

namespace nuv2xls {

// A connection of its own to the store.
struct TViewerLink {
  std::unique_ptr<TTelemetryLink> Link;
  TLinkHandle Handle = 0;
};

// The store as every session of the program shares it. With Connect each
// session reads through a connection of its own, so that one page's query
// does not wait for another's; without it all share Link.
struct TViewerStore {
  TTelemetryLink& Link;
  TLinkHandle Handle;
  const StatusClassCatalogue& Classes;
  TEventLogWriter& Writer;
  TTickSource& Ticks;
  std::function<TViewerLink()> Connect = {};
  std::mutex WriterMutex = {};  // acknowledgements of several pages are written one at a time
};

// The time one pass of a filter over the events (a query, the view filter)
// may take before it is given up and the previous list kept.
constexpr std::chrono::seconds kFilterPassBudget{10};
// What a record of the list takes in memory, about, for the bound checked
// while a query runs (measured over 300,000 events of a day).
constexpr size_t kRecordBytesEstimate = 600;

// A request that the session refuses, with the message for the page.
class EPassRefused : public std::runtime_error {
 public:
  EPassRefused(int status, const std::string& message) : std::runtime_error(message), Status(status) {}
  int Status;
};

// What bounds a session's work from outside: the program's stop, and the
// memory its list may take (bytes; empty: no bound).
struct TSessionLimits {
  const std::atomic<bool>* Stopping = nullptr;
  std::function<size_t()> MemoryAllowance;
  std::chrono::milliseconds PassBudget = kFilterPassBudget;
};

// The seven columns of the list, in order.
enum class TColumn { Number, DateTime, Name, State, Type, Operator, Address };
constexpr int kColumnCount = 7;
const char* ColumnCaption(int column);
// A cell's text as the list shows it.
std::string CellText(const TEventLogRecord& record, int column);

// The point address of a record's address text ("#TC1:2:3", "#TT1:2:3"); none
// for messages and events of unknown types.
std::optional<TPointAddress> RecordPointAddress(const TEventLogRecord& record);

// The time zone of the times the list shows (the program's local time), as
// "MSK, UTC+03:00".
std::string TimeZoneText();

class TViewerSession {
 public:
  // Opens the session's own connection when the store gives one; throws
  // ETelemetryError when that fails.
  explicit TViewerSession(TViewerStore& store, TSessionLimits limits = {});
  ~TViewerSession();

  // Runs the query of the selection filter for [start, end] (no end: up to
  // now, and the range keeps growing with Poll). On any failure (a bad
  // pattern, the pass budget or the memory bound exceeded, the program
  // stopping) the previous list and the filters that made it stay.
  void Query(TDateTime start, std::optional<TDateTime> end, TDateTime now);
  // Adds the events stored since the last query or poll of a growing range
  // in the order they arrived (a late one at its time, marked); the number
  // of records added.
  size_t Poll(TDateTime now);
  bool Growing() const { return queried_ && !end_; }

  // Applies the view filter to every record (or shows them all when it is
  // off). Over the pass budget the previous view and its filter stay and
  // EPassRefused says so.
  void ApplyView();
  // Narrows the shown rows to those with the text in some cell (any case); empty: all.
  void Search(const std::string& text);
  const std::string& SearchText() const { return search_; }
  // Sorts the list by a column (-1: the query's order); equal keys keep the query's order.
  void SortBy(int column, bool descending);

  size_t LoadedCount() const { return base_.size(); }
  size_t ShownCount() const { return shown_.size(); }
  // Shown rows not acknowledged yet.
  size_t UnacknowledgedCount() const;
  // The Аварийные events added by the last poll.
  size_t AlarmsAdded() const { return alarmsAdded_; }
  // What the list holds in memory, about (records and their texts, the orders).
  size_t MemoryBytes() const { return memoryBytes_; }
  // The range and the whole filter the rows were selected with, as the last
  // successful query and view pass had them; lines for a print or a title.
  std::vector<std::string> SelectionText() const;
  const std::vector<TEventLogRecord*>& Shown() const { return shown_; }
  // Bumped at every change of the rows, so that the page knows when to fetch again.
  uint64_t Version() const { return version_; }
  TDateTime Start() const { return start_; }
  std::optional<TDateTime> End() const { return end_; }

  // Acknowledges the records of these ids: one type-8 event per point (an
  // acknowledgement covers the point's earlier events). Records without a
  // point address are left; the number of records newly marked.
  size_t Acknowledge(const std::vector<uint32_t>& ids, const std::string& operatorName, int64_t unixNow, int msecNow);
  // The records shown, by id, for an acknowledgement of the whole list.
  std::vector<uint32_t> ShownIds() const;
  // The general acknowledgement: 0:0:0 for status signals and for analog
  // values, each only when the list holds an unacknowledged event of its kind.
  size_t AcknowledgeAll(const std::string& operatorName, int64_t unixNow, int msecNow);

  TEventLogView& View() { return *view_; }

 private:
  void Rebuild();
  void Order();
  void Filter();
  std::unique_ptr<TEventLogView> NewView() const;
  // Watches a pass over the events: the stop, the budget, the memory bound.
  class TPass;
  // Keeps the filters of a successful pass; puts them back after a failed one.
  void KeepFilters();
  void RestoreFilters();
  void ReleaseFreedMemory();
  // Reads the acknowledgements logged since the last call and marks the
  // records they cover (all records when some were added); the number marked.
  size_t MarkAcknowledged(bool recordsAdded);

  TViewerStore& store_;
  TSessionLimits limits_;
  TViewerLink own_;
  TTelemetryLink& link_;
  TLinkHandle handle_;
  std::unique_ptr<TEventLogView> view_;
  std::unique_ptr<TEventLogView> applied_;  // holds the filters that made the list
  std::string search_;
  size_t alarmsAdded_ = 0;
  size_t memoryBytes_ = 0;
  bool queried_ = false;
  TDateTime start_ = 0;
  std::optional<TDateTime> end_;
  std::vector<TEventLogRecord*> base_;   // the view's order
  std::vector<TEventLogRecord*> order_;  // sorted by the column
  std::vector<TEventLogRecord*> shown_;  // what the view filter and the search leave
  std::vector<TEventLogRecord*> byId_;   // sorted by Id
  TEventLogRecord* FindId(uint32_t id) const;
  uint32_t MaxId() const;
  // The latest acknowledgement of every point and the latest general ones,
  // read from the store up to Cursor since the query.
  struct TAcknowledgements {
    uint32_t Cursor = 0;
    std::unordered_map<TPointAddress, TDateTime, TPointAddressHash> Latest;
    std::optional<TDateTime> AllStatus, AllAnalog;
  } acknowledgements_;
  int sortColumn_ = -1;
  bool sortDescending_ = false;
  uint64_t version_ = 0;
  mutable std::pair<uint64_t, size_t> unacknowledged_{UINT64_MAX, 0};  // at a version
};

}  // namespace nuv2xls
