// A schedule over simulated time: a program folder with templates, the
// recording services and a run until a given instant.
#pragma once
#include <string>
#include <vector>

#include "support/TaskTestSupport.h"
#include "task/Schedule.h"

namespace nuv2xls::test {

class TScheduleHarness {
 public:
  TScheduleHarness() : stop(clock), builder(&clock) {
    WireContext(context, host, link, clock, keys, builder, home.Path());
    context.Mailer = &mailer;
    context.Connection = link.handle;
    context.Arguments = {"nuv2xls", "SRV"};
    std::filesystem::create_directories(home / "Reports/Templates");
  }

  void AddTemplate(const std::string& name) { WriteFile(home / ("Reports/Templates/" + name)); }

  // Starts at the instant of a local wall time and runs until endWall.
  void Run(TDateTime startWall, TDateTime endWall) {
    clock.now = InstantOf(startWall);
    stop.endMs = InstantOf(endWall);
    TReportSchedule(context).Run(stop);
  }

  // The report file names relative to the reports folder, in build order.
  std::vector<std::string> Reports() const {
    std::vector<std::string> names;
    const std::string prefix = home / "Reports/";
    for (const auto& c : builder.calls) names.push_back(c.ReportFile.substr(prefix.size()));
    return names;
  }

  TTempFolder home;
  TRecordingHost host;
  TFakeLink link;
  TSimulatedClock clock;
  TSimulatedStopWait stop;
  TScriptedKeys keys;
  TRecordingBuilder builder;
  TRecordingMailer mailer;
  TTaskContext context;
};

}  // namespace nuv2xls::test
