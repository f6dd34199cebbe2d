// Event tables served by the run's one event log view, created at the first
// event table that needs it and kept until the schedule ends.
#pragma once
#include <memory>

#include "eventlog/EventLogView.h"
#include "eventlog/TickSource.h"
#include "report/EventTableSource.h"

namespace nuv2xls {

class TEventLogTableSource final : public TEventTableSource {
 public:
  // The link, the catalogue and the printer are the caller's and must
  // outlive the source (the catalogue is kept by pointer, so that no
  // temporary one can be handed in).
  TEventLogTableSource(TTelemetryLink& link, TLinkHandle handle, const StatusClassCatalogue* catalogue,
                       TPrinter& printer);

  bool CreateEventLogView() override;
  void LoadFilterFile(const std::string& filterName) override;
  void SetTimeRange(TDateTime start, TDateTime end) override;
  TDateTime StartTime() const override;
  TDateTime EndTime() const override;
  void ReqBtnClick() override;
  int RecordCount() const override;
  TEventRowTexts Record(int index) const override;

  // Drops the view and its caches.
  void ReleaseEventLogView() { view_.reset(); }
  TEventLogView* View() const { return view_.get(); }

 private:
  TEventLogView& RequireView() const;

  TTelemetryLink& link_;
  TLinkHandle handle_;
  const StatusClassCatalogue* catalogue_;
  TPrinter& printer_;
  TMonotonicTickSource ticks_;
  std::unique_ptr<TEventLogView> view_;
};

}  // namespace nuv2xls
