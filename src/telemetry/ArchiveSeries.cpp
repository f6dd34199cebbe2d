/*
 * Turns one range query over an archive into a float for each wanted time. ReadSeriesByRange
 * parses the time texts, asks for the archive's step, fetches the rows and lets PickArchiveRows
 * match them to the times. The picked pointers lead into the fetched rows, so those rows must stay
 * alive and unchanged while the pointers are used.
 */
#include "telemetry/ArchiveSeries.h"

#include <algorithm>
#include <numeric>

#include "telemetry/LinkRecords.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

std::vector<const TArchiveRow*> PickArchiveRows(const std::vector<TArchiveRow>& rows, const std::vector<int64_t>& times,
                                                int64_t step) {
  std::vector<const TArchiveRow*> picked(times.size(), nullptr);
  std::vector<size_t> order(times.size());
  std::iota(order.begin(), order.end(), 0);
  // Indexes are sorted, not times, so the rows are walked once and each result still lands at its
  // caller's position. The rows must rise by time.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
  size_t next = 0;  // rows before it are at or before the current time
  for (size_t i : order) {
    const int64_t t = times[i];
    while (next < rows.size() && rows[next].Utime <= t) ++next;
    // With step 60 and time 120, a row at 61 is picked but a row at 60 is already too old.
    if (next > 0 && rows[next - 1].Utime > t - step) picked[i] = &rows[next - 1];
  }
  return picked;
}

void ReadSeriesByRange(TSeriesValue what, uint16_t parameter, const char* const* timeTexts, int count, float* out,
                       TLocalTimeConverter& converter, const TArchiveStepQuery& step, const TArchiveRangeQuery& range) {
  if (count <= 0 || !out) return;
  // Filled first, so every early return and every skipped cell below leaves the no-data value.
  std::fill(out, out + count, kNoDataSentinel);
  const bool analog = what == TSeriesValue::Analog;
  const int kind = analog ? kStorePointAnalog : kStorePointAccumulator;
  const int archive = analog ? parameter : kDefaultArchive;
  const std::optional<int64_t> archiveStep = step(archive);
  if (!archiveStep || !timeTexts) return;

  std::vector<int64_t> times;
  std::vector<int> cells;  // the cell of each parsed time
  for (int i = 0; i < count; ++i) {
    TTelemetryTime t;
    // No text: the current value, which a series never asks for; a bad text: no value.
    if (!timeTexts[i] || !*timeTexts[i] || !ParseTelemetryTime(timeTexts[i], t, converter)) continue;
    times.push_back(t.Unix);
    cells.push_back(i);
  }
  if (times.empty()) return;
  const auto [first, last] = std::minmax_element(times.begin(), times.end());
  // The query leaves out its lower bound, as the picker's strict comparison does, so no row that
  // the earliest time could use is lost.
  const std::vector<TArchiveRow> rows = range(kind, archive, *first - *archiveStep, *last);
  const std::vector<const TArchiveRow*> picked = PickArchiveRows(rows, times, *archiveStep);
  for (size_t i = 0; i < picked.size(); ++i) {
    if (!picked[i]) continue;
    const TArchiveRow& r = *picked[i];
    out[cells[i]] = ToLinkFloat(what == TSeriesValue::AccumTotal ? r.Value2 : r.Value);
  }
}

}  // namespace nuv2xls
