// A series of archived values read from one range of an archive: the rows of
// the range, taken in one query, and the value the reading rule picks for
// each wanted time (the latest row at or before it and after it minus the
// archive's step), the same values the one-by-one lookups give.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

struct TArchiveRow {
  int64_t Utime = 0;
  std::optional<double> Value, Value2;
};

// The rows of one point's archive with after < utime <= upTo, rising by time.
using TArchiveRangeQuery = std::function<std::vector<TArchiveRow>(int kind, int archive, int64_t after, int64_t upTo)>;
using TArchiveStepQuery = std::function<std::optional<int64_t>(int archive)>;

// For each wanted time (any order), the row the rule picks, nullptr where none.
std::vector<const TArchiveRow*> PickArchiveRows(const std::vector<TArchiveRow>& rows, const std::vector<int64_t>& times,
                                                int64_t step);

// ReadArchiveSeries of a store-backed link: the texts parsed as the one-value
// reads parse them, one range query, the floats as rlkAnalog/rlkAccumFull give them.
void ReadSeriesByRange(TSeriesValue what, uint16_t parameter, const char* const* timeTexts, int count, float* out,
                       TLocalTimeConverter& converter, const TArchiveStepQuery& step, const TArchiveRangeQuery& range);

}  // namespace nuv2xls
