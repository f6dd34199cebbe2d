// The task's main loop: the first pass (catalogue, options, sweep, status
// classes), then one pass per whole minute, hour or local midnight until the
// stop event is signalled or a key is pressed in the console.
#pragma once
#include <cstdint>
#include <string>

#include "platform/StopWait.h"
#include "task/ScheduleOptions.h"
#include "task/TaskContext.h"

namespace nuv2xls {

class TReportSchedule {
 public:
  explicit TReportSchedule(TTaskContext& context);
  void Run(TStopWait& stopEvent);

  static constexpr int64_t kFirstTimeoutMs = 10000;

  // The steps of Run, at the clock's time: the first pass's preparation
  // (false: the schedule ends), and one pass over the catalogue.
  bool FirstPass();
  void Pass();

 private:
  int StopRequested();
  bool LoadTemplates();
  // false when the store could not be read; the next pass tries again.
  bool LoadClasses();
  void RunTemplate(const TTemplate& t, TDateTime now);
  void SweepIfNewDay();
  void Sweep(bool reportNone);
  int64_t NextTimeout();
  TDateTime PassTime();

  TTaskContext& context_;
  TPrinter& printer_;
  TClock& clock_;
  std::string reportsFolder_;
  std::string templateFolder_;
  bool firstPass_ = true;
  bool classesLoaded_ = false;
  TScheduleOptions options_;
  int64_t minimalPeriod_ = 31536000;
  TDateTime lastSweepDate_ = 0;
  // The wall-clock boundary being waited for and the instant it is reached.
  TDateTime awaitedBoundary_ = 0;
  int64_t wakeInstantMs_ = 0;
  bool awaitedInGap_ = false;
};

} // namespace nuv2xls
