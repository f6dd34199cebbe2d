// What one open page of the viewer works on: its event log view (selection
// and view filter, the loaded records), the display order of the records
// sorted by a column, the rows the view filter leaves, and the marks of
// acknowledged records.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "eventlog/EventLogView.h"
#include "telemetry/EventLogWriter.h"
#include "viewer/RangeTemplates.h"

namespace nuv2xls {

// The store as every session of the program shares it.
struct TViewerStore {
  TTelemetryLink& Link;
  TLinkHandle Handle;
  const StatusClassCatalogue& Classes;
  TEventLogWriter& Writer;
  TTickSource& Ticks;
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

class TViewerSession {
 public:
  explicit TViewerSession(TViewerStore& store);

  // Runs the query of the selection filter for [start, end] (no end: up to
  // now, and the range keeps growing with Poll).
  void Query(TDateTime start, std::optional<TDateTime> end, TDateTime now);
  // Adds the events logged since the last query or poll of a growing range;
  // the number of records added.
  size_t Poll(TDateTime now);
  bool Growing() const { return queried_ && !end_; }

  // Applies the view filter to every record (or shows them all when it is off).
  void ApplyView();
  // Sorts the list by a column (-1: the query's order); equal keys keep the query's order.
  void SortBy(int column, bool descending);

  size_t LoadedCount() const { return base_.size(); }
  size_t ShownCount() const { return shown_.size(); }
  const std::vector<TEventLogRecord*>& Shown() const { return shown_; }
  // Bumped at every change of the rows, so that the page knows when to fetch again.
  uint64_t Version() const { return version_; }
  TDateTime Start() const { return start_; }
  std::optional<TDateTime> End() const { return end_; }

  // Acknowledges the records of these ids: one type-8 event per point (an
  // acknowledgement covers the point's earlier events). Records without a
  // point address are left; the number of records newly marked.
  size_t Acknowledge(const std::vector<uint32_t>& ids, const std::string& operatorName, int64_t unixNow, int msecNow);
  // The general acknowledgement: 0:0:0 for status signals and for analog values.
  size_t AcknowledgeAll(const std::string& operatorName, int64_t unixNow, int msecNow);

  TEventLogView& View() { return *view_; }

 private:
  void Rebuild();
  void Order();
  // Reads the acknowledgements logged since the last call and marks the
  // records they cover (all records when some were added); the number marked.
  size_t MarkAcknowledged(bool recordsAdded);

  TViewerStore& store_;
  std::unique_ptr<TEventLogView> view_;
  bool queried_ = false;
  TDateTime start_ = 0;
  std::optional<TDateTime> end_;
  std::vector<TEventLogRecord*> base_;   // the view's order
  std::vector<TEventLogRecord*> order_;  // sorted by the column
  std::vector<TEventLogRecord*> shown_;  // what the view filter leaves
  std::vector<TEventLogRecord*> byId_;   // sorted by Id
  TEventLogRecord* FindId(uint32_t id) const;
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
};

}  // namespace nuv2xls
