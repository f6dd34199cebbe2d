/*
 * Default series read for backends without a range read of their own: one rlkAnalog or
 * rlkAccumFull call per time text, results in the same order.
 */
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

void TTelemetryLink::ReadArchiveSeries(TLinkHandle handle, TSeriesValue what, uint16_t channel, uint16_t rtu,
                                       uint16_t point, uint16_t parameter, const char* const* timeTexts, int count,
                                       float* out) {
  for (int i = 0; i < count; ++i) {
    if (what == TSeriesValue::Analog) {
      out[i] = rlkAnalog(handle, channel, rtu, point, timeTexts[i], parameter);
      continue;
    }
    // A call that fills nothing leaves "no data".
    TAccumRecord record{};
    record.Value1 = record.Value2 = kNoDataSentinel;
    // The return code is ignored; the preset record alone decides between a value and no data.
    rlkAccumFull(handle, channel, rtu, point, &record, timeTexts[i]);
    out[i] = what == TSeriesValue::AccumTotal ? record.Value2 : record.Value1;
  }
}

}  // namespace nuv2xls
