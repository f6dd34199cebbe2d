// The texts of one event: address and suffix, name, state, type, operator.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "eventlog/Dynam.h"
#include "eventlog/EventLogRecord.h"
#include "platform/FormatSettings.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

// Payload markers of the status family.
constexpr uint32_t kExtensionMarker = 0xEEAAEE00;
constexpr uint32_t kFromReserveMarker = 0xEEAAEE08;
constexpr uint16_t kAlarmSignalFlag = 0x0800;
constexpr uint16_t kTextMessageKind = 256;

// The payload marker says that a reserve address follows.
bool HasReserveAddress(uint32_t marker);

// Little-endian reads from an event payload.
uint16_t PayloadWord(const TRawEvent& event, size_t offset);
uint32_t PayloadLong(const TRawEvent& event, size_t offset);
float PayloadFloat(const TRawEvent& event, size_t offset);

class TEventRenderer {
 public:
  // The link is the caller's and must outlive the renderer; the format
  // settings are copied.
  TEventRenderer(TTelemetryLink& link, TLinkHandle handle, const TFormatSettings& format = TFormatSettings::Russian())
      : link_(link), handle_(handle), format_(format) {}

  // Fills the record's texts; false when the event is to be skipped (a text
  // message without a message). description: the point's cached description
  // for the status and analog families, else nullptr.
  bool Render(TEventLogRecord& record, const TRawEvent& event, TDynam* description);

  static std::string StatusStateText(const TStatusDynam& description);
  std::string SetpointName(int32_t channel, int32_t rtu, int32_t point, uint16_t setpoint);

 private:
  bool RenderMessage(TEventLogRecord& record, const TRawEvent& event, std::string& name);
  void RenderStatusChange(TEventLogRecord& record, const TRawEvent& event, TStatusDynam* status);
  // NaN and infinities as the number formatter writes them ("NAN", "INF", "-INF").
  std::string Fixed3(float value) const {
    return std::isfinite(value) ? format_.FixedToStr(value, 3) : format_.FloatToStr(value);
  }

  TTelemetryLink& link_;
  TLinkHandle handle_;
  const TFormatSettings format_;
};

}  // namespace nuv2xls
