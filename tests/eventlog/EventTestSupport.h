// A view over a fake link with a filter that lets every event of 2024 through.
#pragma once
#include <memory>

#include "FakeTelemetryLink.h"
#include "eventlog/EventLogView.h"

namespace nuv2xls::test {

struct TViewFixture {
  TFakeTelemetryLink Link;
  TManualTicks Ticks;
  StatusClassCatalogue Catalogue;
  std::unique_ptr<TEventLogView> View;

  TViewFixture() { Catalogue.Add("(не указано)", 0); }

  TEventLogView& Make() {
    View = std::make_unique<TEventLogView>(Link, 1, Catalogue, Ticks);
    TfrmEventFilter& f = View->SelectionFilter;
    f.ApplyControls();
    f.StartTime = EncodeDate(2024, 1, 1);
    f.EndTime = EncodeDate(2025, 1, 1);
    f.TypeMask = 0xFFFF;
    f.ImportanceMask = 0xF;
    return *View;
  }

  // The record kept for one event, or nullptr.
  const TEventLogRecord* Add(const TRawEvent& e) {
    if (!View) Make();
    if (!View->AddEvent(e)) return nullptr;
    return View->Records().back().get();
  }
};

}  // namespace nuv2xls::test
