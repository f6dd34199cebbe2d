/*
 * Lays the fields of an event out in the fixed payload bytes of its type. BuildEventPayload starts
 * from zeros, copies the raw base over them, then overwrites only the bytes of fields that are
 * present. Numbers are stored low byte first, whatever the machine's own order. Some fields of one
 * type share bytes, so the order of the writes decides which of them stays.
 */
#include "telemetry/EventPayload.h"

#include <algorithm>
#include <cstring>

#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

// Keeps the low 8 bits only: 300 is stored as 44.
void Put8(uint8_t* p, size_t offset, int64_t v) { p[offset] = static_cast<uint8_t>(v); }
void Put16(uint8_t* p, size_t offset, int64_t v) {
  p[offset] = static_cast<uint8_t>(v);
  p[offset + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, size_t offset, int64_t v) {
  for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutFloat(uint8_t* p, size_t offset, double v) {
  float f = static_cast<float>(v);
  uint32_t bits;
  // The float's bits are copied unchanged, so 1.0 becomes 0x3F800000 and is stored as 00 00 80 3F.
  std::memcpy(&bits, &f, sizeof bits);
  Put32(p, offset, bits);
}

// Copies text at offset in cp1251 (one byte a letter, as the server sends
// carried messages), cut to room bytes; a NUL follows when there is room.
// Returns the bytes used, the NUL included.
size_t PutText(uint8_t* p, size_t offset, std::string_view text, size_t room) {
  const std::string ansi = Utf8ToCp1251(text);
  std::string_view cut = std::string_view(ansi).substr(0, room);
  std::memcpy(p + offset, cut.data(), cut.size());
  size_t used = cut.size();
  if (used < room) p[offset + used++] = 0;
  return used;
}

// Clears the whole field first so that no raw base bytes show behind a short name. A name of 16
// bytes or more fills the field and has no NUL after it.
void PutOperator(uint8_t* p, size_t offset, const std::string& name) {
  std::string oem = Utf8ToCp866(name);
  std::memset(p + offset, 0, kOperatorNameSize);
  std::memcpy(p + offset, oem.data(), std::min(oem.size(), kOperatorNameSize));
}

bool IsStatusFamily(uint16_t type) {
  return type == kEventStatus || type == kEventControl || type == kEventAcknowledge || type == kEventManualStatus;
}

}  // namespace

void BuildEventPayload(uint16_t type, const TEventFields& f, uint8_t* p) {
  std::memset(p, 0, kPayloadSize);
  std::memcpy(p, f.Raw.data(), std::min(f.Raw.size(), kPayloadSize));

  // The reserve address goes first: later fields of types 4, 8 and 16 share its bytes.
  if (IsStatusFamily(type)) {
    // The reserve fields take bytes 2 to 9. In types 4, 8 and 16 an operator name covers bytes 6
    // to 21, so it replaces the reserve address, and in type 4 Value and Result replace the
    // marker's last two bytes.
    if (f.Marker) Put32(p, 2, *f.Marker);
    if (f.ReserveChannel) Put8(p, 6, *f.ReserveChannel);
    if (f.ReserveRtu) Put8(p, 7, *f.ReserveRtu);
    if (f.ReservePoint) Put16(p, 8, *f.ReservePoint);
  }
  switch (type) {
    case kEventStatus:
      if (f.Value) Put8(p, 0, static_cast<int64_t>(*f.Value));
      if (f.Alarm) Put8(p, 1, *f.Alarm);
      if (f.SourceTime) Put32(p, 10, *f.SourceTime);
      if (f.Faults) Put8(p, 14, *f.Faults);
      if (f.Flags) Put32(p, 16, *f.Flags);
      if (f.SourceMSec) Put16(p, 20, *f.SourceMSec);
      break;
    case kEventAlarm:
      if (f.Value) PutFloat(p, 0, *f.Value);
      if (f.Setpoint) Put16(p, 4, *f.Setpoint);
      if (f.Beyond) Put8(p, 6, *f.Beyond);
      break;
    case kEventControl:
      if (f.Value) Put8(p, 4, static_cast<int64_t>(*f.Value));
      if (f.Result) Put8(p, 5, *f.Result);
      if (f.Operator) PutOperator(p, 6, *f.Operator);
      break;
    case kEventAcknowledge:
      if (f.Scope) Put16(p, 0, *f.Scope);
      if (f.Operator) PutOperator(p, 6, *f.Operator);
      break;
    case kEventManualStatus:
      // Byte 0 is set together with the signal number; without a signal both bytes keep what the
      // base gave them.
      if (f.Signal) {
        Put8(p, 0, 0xFF);
        Put8(p, 1, *f.Signal);
      }
      if (f.Value) Put8(p, 4, static_cast<int64_t>(*f.Value));
      if (f.Operator) PutOperator(p, 6, *f.Operator);
      break;
    case kEventManualAnalog:
      if (f.Value) PutFloat(p, 0, *f.Value);
      if (f.Manual) Put8(p, 4, *f.Manual);
      if (f.Operator) PutOperator(p, 5, *f.Operator);
      break;
    case kEventIndexedMessage:
      if (f.MessageIndex) Put32(p, 0, *f.MessageIndex);
      break;
    case kEventMessage:
      if (f.MessageCode) Put32(p, 0, *f.MessageCode);
      if (f.Text1 || f.Text2) {
        // Texts "AB" and "C" take bytes 4 to 6 and 7 to 8, NULs included. A first text of 18
        // letters or more fills the payload, leaving no NUL and no second text. A missing first
        // text still writes its NUL, so the second stays second.
        size_t used = PutText(p, 4, f.Text1.value_or(""), kPayloadSize - 4);
        if (4 + used < kPayloadSize) PutText(p, 4 + used, f.Text2.value_or(""), kPayloadSize - 4 - used);
      }
      break;
    // Other types carry the raw base bytes alone.
    default: break;
  }
}

}  // namespace nuv2xls
