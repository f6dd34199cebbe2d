// The event log view without its window: the event query over a time range,
// the kept records in display order, the point-description caches, and the
// selection and view filters. One view lives for the whole run.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "eventlog/Dynam.h"
#include "eventlog/EventFilter.h"
#include "eventlog/EventLogRecord.h"
#include "eventlog/EventRender.h"
#include "eventlog/ReserveIndex.h"
#include "eventlog/TickSource.h"
#include "platform/FormatSettings.h"
#include "platform/Printer.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

class TEventLogView {
 public:
  // The filters copy the catalogue's classes now; link, handle and ticks are
  // kept by reference for the view's life.
  TEventLogView(TTelemetryLink& link, TLinkHandle handle, const StatusClassCatalogue& catalogue, TTickSource& ticks,
                const TFormatSettings& format = TFormatSettings::Russian());
  TEventLogView(const TEventLogView&) = delete;
  TEventLogView& operator=(const TEventLogView&) = delete;

  // Runs the query for the selection filter's range and type mask; the list
  // then holds the kept records in display order. A bad date-time text or
  // pattern propagates as an exception, leaving the records kept so far.
  // Bracketed by the link's BeginReportReads/EndReportReads (as a report's
  // reads are), the whole range is read from one snapshot of the store, and
  // the lookups it repeats for every event are answered from there.
  void ReqBtnClick();
  // Processes one event; true when a record was kept.
  bool AddEvent(const TRawEvent& event);
  // Continues the last query from the position where it ended, with the
  // selection filter's end moved to end: the events logged since then are
  // added and the list is sorted again. Returns the number of records kept.
  size_t ReqMore(TDateTime end);
  // The same in the order the store took the events in, so that an event
  // stamped earlier than the newest record still comes: it is placed at its
  // time and marked Late. Falls back to ReqMore for a store without that order.
  size_t ReqArrived(TDateTime end);

  // Loads Reports/Filters/<name>.flt under the program folder into the
  // selection filter. Throws EFilterName for a name that could leave that folder.
  void LoadFilterFile(std::string_view name, TPrinter& printer);

  // Seen after the current event of a running query; may be called from a
  // signal handler or another thread.
  void RequestStop() { stopRequested_ = true; }
  // Called after each event of a query, in place of letting the window's
  // messages run; a stop requested there ends the query.
  std::function<void()> ProcessMessages;

  size_t RecordCount() const { return records_.size(); }
  const TEventLogRecord& Record(size_t index) const { return *records_.at(index); }
  const TEventLogRecordsList& Records() const { return records_; }
  // For the viewer, which marks records acknowledged and applies the view filter.
  TEventLogRecordsList& Records() { return records_; }

  // The first description of the cache with this channel and RTU whose point
  // equals point; point 0 matches any point.
  static TDynam* FindDescription(const TDynamList& cache, int32_t channel, int32_t rtu, int32_t point) {
    return cache.Find(channel, rtu, point);
  }
  const TStatusList& StatusCache() const { return statusCache_; }
  const TAnalogList& AnalogCache() const { return analogCache_; }

  TfrmEventFilter SelectionFilter;
  TfrmEventFilter ViewFilter;

  bool AutoAcknowledge = false;
  bool ViewFilterOn = false;
  int RecordLimit = 0;  // 0: none; else 5000 or 1000
  bool NewestFirst = false;
  // Judge reserve twins by scanning the whole list instead of the index (the
  // reference the index is checked against).
  bool PlainReserveJudgement = false;

 private:
  TDynam* DescribeStatus(const TRawEvent& event, TEventLogRecord& record);
  TDynam* DescribeAnalog(const TRawEvent& event);
  bool JudgeFromReserve(const TRawEvent& event, const TEventLogRecord& record) const;
  void Keep(std::unique_ptr<TEventLogRecord> record);
  // Reads on from the last query's position, by time or by arrival.
  size_t ReadOn(TDateTime end, bool byArrival);
  void Sort();

  TTelemetryLink& link_;
  TLinkHandle handle_;
  TTickSource& ticks_;
  const TFormatSettings format_;  // a copy: a temporary passed for it would not outlive the view
  TDynamSource source_;
  TEventRenderer renderer_;
  TEventLogRecordsList records_;
  TStatusList statusCache_;
  TAnalogList analogCache_;
  TReserveIndex reserveIndex_;
  uint32_t idCounter_ = 0;
  uint32_t cursor_ = 0;   // where the last query's event reads ended
  uint32_t arrived_ = 0;  // the newest event stored that the list has seen
  bool byArrival_ = false;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace nuv2xls
