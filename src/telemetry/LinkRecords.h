// The record layouts a store-backed link hands to its callers, built from
// what a store query returned: texts cut to the caller's buffer, values as
// the link's floats, events, class data and message blocks, Alarms rows.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryStore.h"

namespace nuv2xls {

// Copies a UTF-8 text into a caller's buffer of size bytes, cut at a character boundary; 1 when copied.
int CopyLinkText(std::string_view text, char* buffer, int size);
// A stored value as the link delivers it: the sentinel for none, NaN, infinities and values beyond it.
float ToLinkFloat(const std::optional<double>& value);
void FillRawEvent(const TStoredEvent& e, TRawEvent& r);
// One block for rlkGetStatusClassData: the pointer array, then the texts; nullptr when no text is there.
TClassDataBlock* NewClassDataBlock(const std::vector<std::optional<std::string>>& texts);
// The block of rlkEventLogByIndex, released with free().
void* NewMessageBlock(const TStoredMessage& m, uint32_t index, uint32_t timeValue, uint32_t* outValue);
// The Alarms-table row, its name in cp866; copied into record up to size bytes.
void CopyAlarmRecord(const TStoredAlarm& alarm, void* record, int size);

}  // namespace nuv2xls
