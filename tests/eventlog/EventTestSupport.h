// A view over the fake link with a filter that lets every event of 2024
// through, and a tick count the test sets.
#pragma once
#include <memory>

#include "eventlog/EventLogView.h"
#include "eventlog/TickSource.h"
#include "support/FakeLink.h"

namespace nuv2xls::test {

class TManualTicks final : public TTickSource {
 public:
  uint32_t TickCount() override { return Now; }
  uint32_t Now = 1000;
};

struct TViewFixture {
  TFakeLink Link;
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
