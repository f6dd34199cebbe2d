// Brackets one report's (or one event query's) telemetry reads with
// BeginReportReads/EndReportReads, ended also when the reads throw.
#pragma once
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

class TReportReads {
 public:
  TReportReads(TTelemetryLink& link, TLinkHandle handle) : link_(link), handle_(handle) {
    link_.BeginReportReads(handle_);
  }
  ~TReportReads() { link_.EndReportReads(handle_); }
  TReportReads(const TReportReads&) = delete;
  TReportReads& operator=(const TReportReads&) = delete;

 private:
  TTelemetryLink& link_;
  TLinkHandle handle_;
};

} // namespace nuv2xls
