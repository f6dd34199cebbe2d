/*
 * Forwards event table requests to one TEventLogView that this source owns. CreateEventLogView has
 * to succeed first, because the other overrides go through RequireView, which throws without a
 * view. The report builder then sets filter and time range, calls ReqBtnClick, and reads the count
 * and records last.
 */
#include "report/EventLogTableSource.h"

#include <stdexcept>

namespace nuv2xls {

TEventLogTableSource::TEventLogTableSource(TTelemetryLink& link, TLinkHandle handle,
                                           const StatusClassCatalogue* catalogue, TPrinter& printer)
    : link_(link), handle_(handle), catalogue_(catalogue), printer_(printer) {}

bool TEventLogTableSource::CreateEventLogView() {
  try {
    // On a repeated call the new view is built before the old one goes; if that throws, the reset
    // below drops the old one too.
    view_ = std::make_unique<TEventLogView>(link_, handle_, *catalogue_, ticks_);
    return true;
  } catch (const std::exception&) {
    view_.reset();
    return false;
  }
}

TEventLogView& TEventLogTableSource::RequireView() const {
  if (!view_) throw std::logic_error("The event log view is not created");
  return *view_;
}

void TEventLogTableSource::LoadFilterFile(const std::string& filterName) {
  RequireView().LoadFilterFile(filterName, printer_);
}

void TEventLogTableSource::SetTimeRange(TDateTime start, TDateTime end) {
  RequireView().SelectionFilter.StartTime = start;
  RequireView().SelectionFilter.EndTime = end;
}

TDateTime TEventLogTableSource::StartTime() const { return RequireView().SelectionFilter.StartTime; }
TDateTime TEventLogTableSource::EndTime() const { return RequireView().SelectionFilter.EndTime; }
void TEventLogTableSource::ReqBtnClick() { RequireView().ReqBtnClick(); }
int TEventLogTableSource::RecordCount() const { return static_cast<int>(RequireView().RecordCount()); }

TEventRowTexts TEventLogTableSource::Record(int index) const {
  const TEventLogRecord& record = RequireView().Record(static_cast<size_t>(index));
  // The order is that of TEventRowTexts; its members are all strings, so a swapped pair could
  // compile unnoticed.
  return {record.DateText, record.NameText, record.StateText, record.TypeText, record.OperatorText};
}

}  // namespace nuv2xls
