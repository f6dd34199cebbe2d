// Brackets a batch of telemetry reads (one report, one catalogue load) with
// BeginReportReads/EndReportReads, ended also when a read throws.
#pragma once
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

class TTelemetryReads {
 public:
  TTelemetryReads(TTelemetryLink& link, TLinkHandle handle) : link_(link), handle_(handle) {
    link_.BeginReportReads(handle_);
  }
  ~TTelemetryReads() { link_.EndReportReads(handle_); }
  TTelemetryReads(const TTelemetryReads&) = delete;
  TTelemetryReads& operator=(const TTelemetryReads&) = delete;

 private:
  TTelemetryLink& link_;
  TLinkHandle handle_;
};

}  // namespace nuv2xls
