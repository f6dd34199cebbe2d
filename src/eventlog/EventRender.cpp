/*
 * Turns a raw event and the description of its point into the address, name, state, type and
 * operator texts of a record. Render clears the texts, builds address and name by event family,
 * and then fills the rest in a switch over the event type. Payload fields sit at fixed offsets
 * that differ between event types, with the low byte first. A status description is written as
 * well as read: its Value and AlarmFlags are set from the event so that StatusStateText can choose
 * the wording. Only message events can make Render return false.
 */
#include "eventlog/EventRender.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "eventlog/EventText.h"
#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

constexpr size_t kOperatorLength = 16;
constexpr size_t kSetpointNameLength = 32;

// open, a, ":", b, ":", c, close: an address in decimal ("%d:%d:%d"),
// written without the formatter, as every event needs one.
std::string Triple(std::string_view open, int32_t a, int32_t b, int32_t c, std::string_view close = {}) {
  std::string out(open);
  // The longest int32_t takes 11 characters, so to_chars cannot run out of room. With "{", 1, 2, 3
  // and "}" the result is "{1:2:3}".
  char digits[16];
  const int32_t values[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ':';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, values[i]).ptr);
  }
  out += close;
  return out;
}

uint32_t ReadLong(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  // Put together byte by byte, so the address needs no alignment and the host's byte order does
  // not matter.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 16-byte OEM operator name of a payload.
std::string OperatorName(const TRawEvent& event, size_t offset) {
  return Cp866ToUtf8(FieldText(event.Payload + offset, kOperatorLength));
}

}  // namespace

// The second form ignores the low byte: 0xEEAAEE07 shifted right by 8 is 0xEEAAEE and passes.
bool HasReserveAddress(uint32_t marker) { return marker == kReserveMarker || (marker >> 8) == 0xEEAAEE; }

uint16_t PayloadWord(const TRawEvent& event, size_t offset) {
  // The low byte comes first: 0x34 followed by 0x12 gives 0x1234. The caller must keep offset + 1
  // inside the payload.
  return static_cast<uint16_t>(event.Payload[offset] | event.Payload[offset + 1] << 8);
}

uint32_t PayloadLong(const TRawEvent& event, size_t offset) { return ReadLong(event.Payload + offset); }

float PayloadFloat(const TRawEvent& event, size_t offset) {
  uint32_t bits = PayloadLong(event, offset);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The point's class texts come first and the built-in words only fill in for empty ones. A Value
// other than 0 or 1 gives an empty text.
std::string TEventRenderer::StatusStateText(const TStatusDynam& d) {
  const bool alarm = (d.AlarmFlags & kAlarmSignalFlag) != 0;
  std::string text;
  if (d.Value == 1) {
    text = d.Classes.Value("1Txt");
    if (text.empty()) text = alarm ? "ВЗВЕДЕН" : "ВКЛ";
  } else if (d.Value == 0) {
    text = d.Classes.Value("0Txt");
    if (text.empty()) text = alarm ? "СНЯТ" : "ОТКЛ";
  }
  return text;
}

// Asks the link for the object name first, then the Alarms table, and ends with a fixed text, so
// the result is not empty when both lookups fail.
std::string TEventRenderer::SetpointName(int32_t channel, int32_t rtu, int32_t point, uint16_t setpoint) {
  // Room for 32 characters of UTF-8; the name is cut to 32 characters.
  constexpr int kSize = Utf8BufferSize(kSetpointNameLength);
  char buffer[kSize] = {};
  if (link_.rlkGetObjectNameEx(handle_, kObjectKindSetpoint, uint16_t(channel), uint16_t(rtu), uint16_t(point),
                               setpoint, buffer, kSize) == 1)
    return std::string(Utf8CharPrefix(FieldText(buffer, sizeof buffer), kSetpointNameLength));
  const int table = link_.rbcOpenTable(0, "tm", "magazin", "Alarms");
  if (table != 0) {
    // The key holds the channel in the top byte, then RTU and point counted from 0: channel 1, RTU
    // 2, point 3 gives 0x01010002.
    const uint32_t packed = uint32_t(channel) << 24 | uint32_t(rtu - 1) << 16 | uint32_t(point - 1);
    // The setpoint is the high word of the second key, and the range takes in every low word:
    // setpoint 2 searches 0x20000 to 0x2FFFF.
    const uint32_t from = uint32_t(setpoint) << 16;
    link_.rbcSetWhere(0, table, packed, from, from | 0xFFFF);
    TAlarmTableRecord row{};
    if (link_.rbcFindStr(0, table, &row, sizeof row) == 1) return Cp866ToUtf8(FieldText(row.Name, sizeof row.Name));
  }
  return "Неизвестная уставка";
}

bool TEventRenderer::RenderMessage(TEventLogRecord& record, const TRawEvent& event, std::string& name) {
  auto release = [this](void* p) { link_.rlkFreeMemory(p); };
  // Memory from rlkEventLogByIndex goes back to the link on every return path; for a message
  // carried in the event the pointer stays null and nothing is released.
  std::unique_ptr<void, decltype(release)> block(nullptr, release);
  // A message carried in the event has its kind in the Channel field; an indexed one has it inside
  // the block, read below.
  uint16_t kind = event.Channel;
  const char* message = reinterpret_cast<const char*>(event.Payload);
  size_t size = sizeof event.Payload;
  if (event.Type == kEventIndexedMessage) {
    uint32_t out = 0;
    block.reset(link_.rlkEventLogByIndex(handle_, PayloadLong(event, 0), record.UnixTime, &out));
    if (!block) return false;
    const char* bytes = static_cast<const char*>(block.get());
    kind = static_cast<uint16_t>(uint8_t(bytes[kIndexedEventKindOffset]) | uint8_t(bytes[kIndexedEventKindOffset + 1])
                                                                               << 8);
    message = bytes + kIndexedEventMessageOffset;
    // Counts the 4 code bytes and the first text with its terminator, which is where the second
    // text starts; the next line adds that text's length. For "ab" and "cd" size is 7, then 9.
    size = 4 + std::strlen(message + 4) + 1;  // the library terminates both texts
    size += std::strlen(message + size);
  }
  if (kind != kTextMessageKind) return false;
  const uint32_t code = ReadLong(message);
  std::string_view first = FieldText(message + 4, size - 4);
  size_t secondAt = 4 + first.size() + 1;
  // A first text that fills the whole field puts secondAt past size, and the second text is then
  // empty.
  std::string_view second = secondAt < size ? FieldText(message + secondAt, size - secondAt) : std::string_view{};
  // Texts carried in the event are one byte a character (cp1251), so that
  // the payload holds as many letters as the server sent; texts of an
  // indexed block arrive as the library's own (UTF-8) texts.
  const bool carried = event.Type == kEventMessage;
  const std::string firstText = carried ? Cp1251ToUtf8(first) : std::string(first);
  const std::string secondText = carried ? Cp1251ToUtf8(second) : std::string(second);
  name = firstText;
  // The low word of the code decides the use of the second text: 102 adds it to the name as a new
  // line, 0 makes it the operator, and other values leave it out.
  if ((code & 0xFFFF) == 102) name += "\r\n" + secondText;
  if ((code & 0xFFFF) == 0) record.OperatorText = secondText;
  record.AddressText = "#MSG";
  // The high word gives two numbers, one from each byte: code 0x03050000 makes "#MSG3:5:".
  if (code >> 16) record.AddressText += std::to_string(code >> 24) + ":" + std::to_string((code >> 16) & 0xFF) + ":";
  return true;
}

void TEventRenderer::RenderStatusChange(TEventLogRecord& record, const TRawEvent& event, TStatusDynam* status) {
  const uint8_t newValue = event.Payload[0];
  const bool alarm = event.Payload[1] != 0;
  const uint32_t marker = PayloadLong(event, 2);
  record.StateValue = newValue;
  if (status) {
    // Both fields must be set before StatusStateText reads them. The description is shared through
    // the cache, so the record keeps its own copy of the text.
    status->Value = newValue;
    status->AlarmFlags = alarm ? kAlarmSignalFlag : 0;
    record.StateText = StatusStateText(*status);
  }
  // Bytes 14 and 16 to 19 are used only when all the extension bits are set; marker bits 0x04 and
  // 0x10 then say which of the two applies.
  if ((marker & kExtensionMarker) == kExtensionMarker) {
    const uint8_t faults = event.Payload[14];
    const uint32_t flags = PayloadLong(event, 16);
    if (marker & 0x04) {
      // A fault replaces the state text, and bit 0x01 wins when both are set. The flags below are
      // appended instead, so several can show together.
      if (faults & 0x01)
        record.StateText = "00 - ОБРЫВ";
      else if (faults & 0x02)
        record.StateText = "11 - НЕИСПР";
    }
    if (marker & 0x10) {
      if (flags & 0x0001) record.StateText += " Н.А.";
      if (flags & 0x0002) record.StateText += " БЛОК";
      if (flags & 0x0008) record.StateText += " РУЧН.";
    }
  }
  record.TypeText = alarm ? "АПС" : "ТС";
  if (record.ClassNumber > 0 && status) record.TypeText = status->Classes.Value("ClassName");
  if (alarm && newValue == 0) record.Importance = 2;
  // A text of exactly 19 characters has the length of dd.mm.yyyy hh:mm:ss; longer ones, which may
  // already carry a fraction, are left alone.
  if (PayloadLong(event, 10) != 0 && record.DateText.size() == 19) record.DateText += ".000";
}

bool TEventRenderer::Render(TEventLogRecord& record, const TRawEvent& event, TDynam* description) {
  const std::string base = Triple({}, event.Channel, event.Rtu, event.Point);
  const uint16_t type = event.Type;
  // Null when there is no description or it is not a status one, so each use below tests it first.
  TStatusDynam* status = description && description->IsStatus() ? static_cast<TStatusDynam*>(description) : nullptr;
  record.AddressText.clear();
  record.AddressSuffix.clear();
  record.StateText.clear();
  record.TypeText.clear();
  record.OperatorText.clear();
  record.Description = nullptr;

  std::string name;
  if (IsStatusFamily(type)) {
    record.AddressText = "#TC" + base;
    if (description && description->Reserve().Rtu != 0) {
      const TPointAddress& r = description->Reserve();
      record.AddressSuffix = Triple("{", r.Channel, r.Rtu, r.Point, "}");
    }
    const uint32_t stamp = PayloadLong(event, 10);
    // Only kEventStatus has a time stamp at offset 10. In control, manual status and acknowledge
    // events these bytes lie inside the operator name that starts at 6.
    if (type == kEventStatus && stamp != 0) {
      char text[kUtimeTextBufferSize] = {};
      link_.Utime2Str(stamp, text);
      record.AddressSuffix += " (" + std::string(FieldText(text, sizeof text));
      if (const uint16_t ms = PayloadWord(event, 20)) {
        char digits[16];
        // Padded to three digits, so 7 ms reads ".007"; zero milliseconds add nothing.
        std::snprintf(digits, sizeof digits, ".%.3d", ms);
        record.AddressSuffix += digits;
      }
      record.AddressSuffix += ")";
    }
    if (description) name = description->Name();
  } else if (IsAnalogFamily(type)) {
    record.AddressText = "#TT" + base;
    if (description) name = description->Name();
  } else if (type == kEventIndexedMessage || type == kEventMessage) {
    if (!RenderMessage(record, event, name)) return false;
  } else {
    name = "Неизвестное событие";
    record.AddressText = base;
  }
  record.NameText = TrimRight(name);

  switch (type) {
    case kEventStatus:
      record.Description = status;
      RenderStatusChange(record, event, status);
      break;
    case kEventAlarm: {
      record.Description = description;
      const float value = PayloadFloat(event, 0);
      // Byte 6 equal to 1 shows the value, worded by the importance as delivered, not by the
      // record's, which is 2 higher. Otherwise the state is normal and the record's importance
      // drops to 2.
      if (event.Payload[6] == 1) {
        record.StateText = Fixed3(value);
        if (event.Importance == 3)
          record.StateText = "Тревога (" + record.StateText + ")";
        else if (event.Importance == 2)
          record.StateText = "Предупреждение (" + record.StateText + ")";
      } else {
        record.StateText = "Норма";
        record.Importance = 2;
      }
      TPointAddress a = description ? description->Address() : TPointAddress{event.Channel, event.Rtu, event.Point};
      record.TypeText = Trim(SetpointName(a.Channel, a.Rtu, a.Point, PayloadWord(event, 4)));
      break;
    }
    case kEventControl: {
      record.Description = status;
      const uint8_t result = event.Payload[5];
      // Result 1 shows the state from byte 4; other results show the link's error text, or nothing
      // when it returns null.
      if (result == 1) {
        if (status) {
          status->Value = event.Payload[4];
          status->AlarmFlags = 0;
          record.StateText = StatusStateText(*status);
        }
      } else {
        const char* text = link_.rlkDecodeTcError(result);
        record.StateText = text ? text : "";
      }
      record.TypeText = "ТУ";
      record.OperatorText = OperatorName(event, 6);
      break;
    }
    case kEventManualStatus: {
      record.Description = status;
      const uint8_t valueSet = event.Payload[4];
      // 0xFF marks a numbered signal, with its number in byte 1. Number 3 with a non-zero value
      // reads the class keys "F31Txt" and "F3Name"; empty answers fall back to the value and "F3".
      if (event.Payload[0] == 0xFF) {
        const std::string signal = "F" + std::to_string(event.Payload[1]);
        if (status) {
          record.StateText = status->Classes.Value(signal + (valueSet ? "1Txt" : "0Txt"));
          record.TypeText = status->Classes.Value(signal + "Name");
        }
        if (record.StateText.empty()) record.StateText = std::to_string(valueSet);
        if (record.TypeText.empty()) record.TypeText = signal;
      } else {
        if (status) {
          status->Value = valueSet;
          status->AlarmFlags = 0;
          record.StateText = StatusStateText(*status);
        }
        record.TypeText = "Вручную";
      }
      record.OperatorText = OperatorName(event, 6);
      break;
    }
    case kEventAcknowledge:
      record.TypeText = "Квитирование";
      record.OperatorText = OperatorName(event, 6);
      // Address 0:0:0 stands for a general acknowledgement, and the word at 0 picks its name; an
      // unlisted word keeps the name set above.
      if (event.Channel == 0 && event.Rtu == 0 && event.Point == 0) {
        const uint16_t scope = PayloadWord(event, 0);
        if (scope == 0x8000)
          record.NameText = "Общее квитирование ТС";
        else if (scope == 0x8001)
          record.NameText = "Общее квитирование ТИ";
      }
      break;
    case kEventManualAnalog:
      if (event.Payload[4] == 1) {
        record.StateText = Fixed3(PayloadFloat(event, 0));
        record.TypeText = "РУЧН.";
      } else {
        record.TypeText = "ОТ ТМ";
      }
      // The name starts at 5 here, not 6: the value takes bytes 0 to 3 and its flag byte 4.
      record.OperatorText = OperatorName(event, 5);
      break;
    case kEventIndexedMessage:
    case kEventMessage: record.TypeText = "СООБЩ"; break;
    default: break;
  }
  return true;
}

}  // namespace nuv2xls
