/*
 * Turns what a store query returned into the buffers, records and heap blocks that a link's caller
 * receives. The copying functions fill memory the caller owns and cut texts to fit it. The two New
 * functions measure their texts first and return a single allocation, so one free() releases the
 * block with all its texts.
 */
#include "telemetry/LinkRecords.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Encoding.h"

namespace nuv2xls {

namespace {

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int CopyLinkText(std::string_view text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // One byte is held back for the NUL, so a size of 1 gives an empty text and still returns 1.
  std::string_view cut = Utf8Prefix(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return 1;
}

float ToLinkFloat(const std::optional<double>& value) {
  // Testing the magnitude turns large negative values into the sentinel too, and keeps the cast
  // below within the range of float.
  if (!value || !std::isfinite(*value) || std::fabs(*value) >= kNoDataSentinel) return kNoDataSentinel;
  return static_cast<float>(*value);
}

void FillRawEvent(const TStoredEvent& e, TRawEvent& r) {
  std::memset(&r, 0, sizeof r);
  // The record was zeroed, so holding back one byte leaves the date text ended by a NUL.
  std::string_view date = Utf8Prefix(e.DateText, sizeof r.DateText - 1);
  std::memcpy(r.DateText, date.data(), date.size());
  r.Importance = e.Importance;
  r.Type = e.Type;
  r.Channel = e.Channel;
  r.Rtu = e.Rtu;
  r.Point = e.Point;
  BuildEventPayload(e.Type, e.Fields, r.Payload);
}

TClassDataBlock* NewClassDataBlock(const std::vector<std::optional<std::string>>& texts) {
  size_t textBytes = 0;
  bool any = false;
  for (const auto& t : texts) {
    if (!t) continue;
    textBytes += t->size() + 1;
    any = true;
  }
  if (!any) return nullptr;
  // Missing texts keep their place as null pointers. For "ab", none, "c" with 8-byte pointers, the
  // texts start at byte 24 and the pointers lead to 24, null and 27.
  const size_t pointerBytes = sizeof(const char*) * texts.size();
  char* memory = static_cast<char*>(std::malloc(pointerBytes + textBytes));
  if (!memory) return nullptr;
  auto* block = reinterpret_cast<TClassDataBlock*>(memory);
  const char** pointers = block->Texts;
  char* text = memory + pointerBytes;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i]) {
      pointers[i] = nullptr;
      continue;
    }
    std::memcpy(text, texts[i]->c_str(), texts[i]->size() + 1);
    pointers[i] = text;
    text += texts[i]->size() + 1;
  }
  return block;
}

void* NewMessageBlock(const TStoredMessage& m, uint32_t index, uint32_t timeValue, uint32_t* outValue) {
  // index, time value, kind, two spare bytes, then the message block:
  // code, first text, NUL, second text, NUL.
  const size_t size = kIndexedEventMessageOffset + 4 + m.Text1.size() + 1 + m.Text2.size() + 1;
  // The zeroed memory supplies the spare bytes and the NUL after each text, which the copies below
  // do not write.
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  if (!block) return nullptr;
  PutLE32(block, index);
  PutLE32(block + 4, timeValue);
  PutLE16(block + kIndexedEventKindOffset, m.Kind);
  uint8_t* message = block + kIndexedEventMessageOffset;
  PutLE32(message, m.Code);
  std::memcpy(message + 4, m.Text1.data(), m.Text1.size());
  std::memcpy(message + 4 + m.Text1.size() + 1, m.Text2.data(), m.Text2.size());
  // Set only on success; when the allocation fails the caller's value is left as it was.
  if (outValue) *outValue = static_cast<uint32_t>(size);
  return block;
}

void CopyAlarmRecord(const TStoredAlarm& alarm, void* record, int size) {
  TAlarmTableRecord r;
  std::memset(&r, 0, sizeof r);
  r.PackedAddress = alarm.Address;
  r.SetpointKey = alarm.SetpointKey;
  std::string oem = Utf8ToCp866(alarm.Name);
  // The last byte of Name stays zero, so a long name is cut but still ended.
  std::memcpy(r.Name, oem.data(), std::min(oem.size(), sizeof r.Name - 1));
  // A caller with a smaller size gets only the leading bytes of the record.
  std::memcpy(record, &r, std::min(static_cast<size_t>(size), sizeof r));
}

}  // namespace nuv2xls
