// Why a report's build failed, for the schedule to decide whether to try the
// period again: a passing cause (the telemetry store or database busy,
// locked or unreachable; the report folder full or read-only) may be gone at
// a later pass, a fault of the template stays until the template changes.
#pragma once

namespace nuv2xls {

enum class TBuildFailure { None, Passing, Template };

}  // namespace nuv2xls
