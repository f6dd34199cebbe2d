// The task's schedule over a simulated clock with the real report builder and
// workbook facade, reading through a given link: the recording host, clock,
// stop wait and keys wired into one context.
#pragma once
#include <memory>
#include <string>

#include "support/TaskTestSupport.h"
#include "task/Schedule.h"
#include "task/TaskReportBuilder.h"
#include "xls/XLSFile.h"

namespace nuv2xls::test {

struct TRealBuilderTask {
  TRealBuilderTask(TTelemetryLink& link, TLinkHandle handle, const std::string& home) {
    WireContext(context, host, link, clock, keys, builder, home);
    context.Connection = handle;
    context.Arguments = {"nuv2xls", "SRV", "-p36500"};
  }
  // From the instant a local wall time is first read until endWall.
  void Run(TDateTime startWall, TDateTime endWall) {
    clock.now = InstantOf(startWall);
    stop.endMs = InstantOf(endWall);
    TReportSchedule(context).Run(stop);
  }

  TRecordingHost host;
  TSimulatedClock clock;
  TSimulatedStopWait stop{clock};
  TScriptedKeys keys;
  TTaskContext context;
  TTaskReportBuilder builder{context, [] { return std::make_unique<TXLSFile>(); }};
};

}  // namespace nuv2xls::test
