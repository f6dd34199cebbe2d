// The fields of a stored event and how they are laid out in the 22-byte
// payload of a TRawEvent, by event type.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

constexpr uint16_t kEventStatus = 1;
constexpr uint16_t kEventAlarm = 2;
constexpr uint16_t kEventControl = 4;
constexpr uint16_t kEventAcknowledge = 8;
constexpr uint16_t kEventManualStatus = 16;
constexpr uint16_t kEventManualAnalog = 32;
constexpr uint16_t kEventIndexedMessage = 0x2000;
constexpr uint16_t kEventMessage = 0x8000;

constexpr uint32_t kReserveMarker = 0x52535256;
constexpr size_t kPayloadSize = sizeof(TRawEvent::Payload);
constexpr size_t kOperatorNameSize = 16;

// Every field is optional: an absent field leaves its bytes as the raw base
// payload (or zero) has them. Texts are UTF-8.
struct TEventFields {
  std::string Raw;                // base payload bytes, at most kPayloadSize
  std::optional<double> Value;    // 1: new value; 2, 32: float; 4: commanded; 16: value set
  std::optional<int64_t> Alarm;   // 1: alarm-signal flag
  std::optional<int64_t> Marker;  // 1, 4, 8, 16: reserve marker
  std::optional<int64_t> ReserveChannel, ReserveRtu, ReservePoint;
  std::optional<int64_t> SourceTime;        // 1: Unix seconds
  std::optional<int64_t> SourceMSec;        // 1
  std::optional<int64_t> Faults;            // 1
  std::optional<int64_t> Flags;             // 1: status flag word
  std::optional<int64_t> Setpoint;          // 2
  std::optional<int64_t> Beyond;            // 2
  std::optional<int64_t> Result;            // 4
  std::optional<int64_t> Manual;            // 32
  std::optional<int64_t> Scope;             // 8
  std::optional<int64_t> Signal;            // 16: additional signal number
  std::optional<int64_t> MessageIndex;      // 0x2000
  std::optional<int64_t> MessageCode;       // 0x8000
  std::optional<std::string> Text1, Text2;  // 0x8000, delivered in cp1251
  std::optional<std::string> Operator;      // 4, 8, 16, 32, delivered in cp866
};

// Fills payload (kPayloadSize bytes) for an event of this type.
void BuildEventPayload(uint16_t type, const TEventFields& fields, uint8_t* payload);

}  // namespace nuv2xls
