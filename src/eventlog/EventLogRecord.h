// One kept event with its texts, and the list that owns the kept events.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "telemetry/EventPayload.h"  // the event type codes

namespace nuv2xls {

class TDynam;

inline bool IsStatusFamily(uint16_t type) {
  return type == kEventStatus || type == kEventControl || type == kEventAcknowledge || type == kEventManualStatus;
}
inline bool IsAnalogFamily(uint16_t type) { return type == kEventAlarm || type == kEventManualAnalog; }

struct TEventLogRecord {
  bool Visible = true;
  uint32_t Id = 0;
  std::string IdText;
  int32_t Importance = 2;  // delivered importance + 2
  int32_t Acknowledged = 0;
  TDynam* Description = nullptr;  // cached, not owned
  uint32_t StateValue = 0;
  int32_t ClassNumber = -1;
  std::string NameText;
  std::string DateText;
  TDateTime Time = 0;
  uint32_t UnixTime = 0;
  uint16_t EventCode = 0;
  bool FromReserve = false;
  bool Late = false;  // arrived after a record stamped later than it was kept
  std::string TypeText;
  std::string StateText;
  std::string OperatorText;
  std::string AddressText;
  std::string AddressSuffix;
};

// Owns the kept records; removing one frees it.
using TEventLogRecordsList = std::deque<std::unique_ptr<TEventLogRecord>>;

}  // namespace nuv2xls
