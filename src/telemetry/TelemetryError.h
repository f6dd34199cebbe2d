// A telemetry read that failed for a cause other than "no value there": the
// store is busy, unreadable, damaged, replaced or gone, or the server went
// away. The report that asked fails with one line and keeps its old file;
// "no value" stays the no-data sentinel and is never an exception.
#pragma once
#include <stdexcept>

namespace nuv2xls {

class ETelemetryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nuv2xls
