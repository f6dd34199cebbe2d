// The task's main loop: the first pass (catalogue, options, sweep, status
// classes), then one pass per whole minute, hour or local midnight until the
// stop event is signalled or a key is pressed in the console.
#pragma once
#include <cstdint>
#include <string>

#include "platform/StopWait.h"
#include "task/FailedPeriods.h"
#include "task/ScheduleOptions.h"
#include "task/TaskContext.h"

namespace nuv2xls {

class TReportSchedule {
 public:
  explicit TReportSchedule(TTaskContext& context);
  // true when it ended because it was asked to (the stop event, a key);
  // false when it ended by itself (no templates, a failed wait).
  bool Run(TStopWait& stopEvent);

  static constexpr int64_t kFirstTimeoutMs = 10000;

  // Boundaries further back than this when the task wakes (a suspended
  // machine, a clock set forward) are not run.
  static constexpr int64_t kCatchUpWindowMs = 86400000;

  // The steps of Run, at the clock's time: the first pass's preparation
  // (false: the schedule ends), and one pass over the catalogue for every
  // boundary reached since the last one handled. stopEvent, when given, is
  // looked at between boundaries.
  bool FirstPass();
  void Pass(TStopWait* stopEvent = nullptr);

 private:
  int StopRequested();
  bool LoadTemplates();
  bool AcceptTemplate(const std::string& fileName, int64_t period, int64_t& shift);
  void RunTemplates(TDateTime now);
  // false when the store could not be read; the next pass tries again.
  bool LoadClasses();
  void RunTemplate(size_t index, TDateTime now);
  void CatchUpTemplate(size_t index, TDateTime now);
  // Builds (and mails) one report; a failure is kept to be tried again.
  void BuildOne(size_t index, TDateTime reportTime);
  void RememberFailure(size_t index, TDateTime reportTime, const std::string& reportFile, TBuildFailure cause);
  // The kept failures whose time has come, oldest first; false when the stop
  // event was seen between them.
  bool RetryFailedPeriods(TStopWait* stopEvent);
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
  bool stopSeen_ = false;
  // The last wall-clock boundary (moved by the delay) whose pass has run, and
  // the instant at which the next one is reached.
  int64_t stepMs_ = 60000;
  TDateTime lastBoundary_ = 0;
  int64_t wakeInstantMs_ = 0;
  TFailedPeriods failed_;
  // The next try of a passing cause met in this pass, 0 when none was met:
  // the retries of such causes wait for it.
  int64_t passingRetryMs_ = 0;
};

}  // namespace nuv2xls
