/*
 * Reads BIFF8 unicode strings out of a record and its CONTINUE chain, builds them from UTF-16 text
 * and turns them back into bytes. The option byte steers both directions: its wide bit picks which
 * of NarrowText and WideText holds the characters, and its other two flags decide whether runs and
 * extra data take part. Reading moves the caller's cursor past the string, so strings stored back
 * to back can be read in turn. For output, ByteSize works from the counts and ToBuffer writes by
 * the same counts, so the two must be changed together.
 */
#include "xls/records/ExcelString.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordStream.h"

#include <algorithm>
#include <cstring>

namespace nuv2xls {

namespace {

// Reads a block of unknown, possibly hostile size in steps, so that memory
// grows only with bytes actually present in the chain.
void ReadChainBlock(TRecordCursor& cursor, size_t count, std::vector<uint8_t>& bytes) {
  bytes.clear();
  constexpr size_t Step = 1 << 16;
  while (bytes.size() < count) {
    // A count of 150000 is read as 65536, 65536 and 18928 bytes.
    const size_t take = std::min(Step, count - bytes.size());
    const size_t at = bytes.size();
    bytes.resize(at + take);
    ReadChainBytes(cursor, take, bytes.data() + at);
  }
}

// Copies count bytes, the part past held as zeros; returns the end.
uint8_t* CopyPadded(uint8_t* out, const uint8_t* bytes, size_t held, size_t count) {
  const size_t copied = std::min(held, count);
  // An empty vector may give a null pointer, which memcpy does not accept even for zero bytes.
  if (copied > 0) std::memcpy(out, bytes, copied);
  std::memset(out + copied, 0, count - copied);
  return out + count;
}

}  // namespace

TExcelString TExcelString::CreateFromRecord(int lengthWidth, TRecordCursor& cursor) {
  TExcelString s;
  s.ReadFromRecord(lengthWidth, cursor);
  return s;
}

void TExcelString::ReadFromRecord(int lengthWidth, TRecordCursor& cursor) {
  // Stored first because the check looks at the member; the check must come before the count is
  // read, since head has room for two bytes only.
  StrLenLength = static_cast<uint8_t>(lengthWidth);
  CheckLengthWidth();
  // The string may hold an earlier read, so everything is reset here except RunData and ExtData,
  // which ReadChainBlock clears at the end.
  CharCount = 0;
  OptionByte = 0;
  RunCount = 0;
  ExtSize = 0;
  NarrowText.clear();
  WideText.clear();
  uint8_t head[2] = {0, 0};
  ReadChainBytes(cursor, static_cast<size_t>(lengthWidth), head);
  CharCount = lengthWidth == 1 ? head[0] : static_cast<uint16_t>(head[0] | (head[1] << 8));
  ReadChainBytes(cursor, 1, &OptionByte);
  // Both sizes stand before the characters, while the data they measure comes after them, runs
  // first.
  if (HasRuns()) {
    ReadChainBytes(cursor, 2, head);
    RunCount = static_cast<uint16_t>(head[0] | (head[1] << 8));
  }
  if (HasExt()) {
    uint8_t size[4];
    ReadChainBytes(cursor, 4, size);
    ExtSize = uint32_t(size[0]) | (uint32_t(size[1]) << 8) | (uint32_t(size[2]) << 16) | (uint32_t(size[3]) << 24);
  }

  // wide is the form the whole string is kept in; segmentWidth is the form of the current record's
  // characters, and the two can differ after a CONTINUE.
  bool wide = (OptionByte & WideFlag) != 0;
  int segmentWidth = wide ? 2 : 1;
  if (wide)
    WideText.reserve(CharCount);
  else
    NarrowText.reserve(CharCount);
  size_t done = 0;
  while (done < CharCount) {
    if (!cursor.Record || cursor.Offset > cursor.Record->BodyLength()) ThrowErrorReadingRecord();
    if (cursor.Offset == cursor.Record->BodyLength()) {
      // Characters continue after the option byte of the next CONTINUE.
      cursor.Record = cursor.Record->Continuation();
      cursor.Offset = 0;
      if (!cursor.Record || cursor.Record->BodyLength() == 0) ThrowErrorReadingRecord();
      const uint8_t segmentOption = cursor.Record->Data()[0];
      cursor.Offset = 1;
      segmentWidth = (segmentOption & WideFlag) ? 2 : 1;
      // Once one segment is 16-bit the whole string becomes 16-bit, and a later 8-bit segment is
      // widened as it is read. The flag in OptionByte has to follow, because CharWidth, Text and
      // ToBuffer choose the buffer by it.
      if (segmentWidth == 2 && !wide) {
        wide = true;
        OptionByte |= WideFlag;
        WideText.resize(NarrowText.size());
        // The cast to uint8_t keeps 0xE9 as U+00E9; a signed char would be extended to U+FFE9.
        for (size_t i = 0; i < NarrowText.size(); ++i) WideText[i] = static_cast<uint8_t>(NarrowText[i]);
        NarrowText.clear();
      }
      // Back to the top, as a CONTINUE with nothing but its option byte is already used up and the
      // next one is needed.
      continue;
    }
    const size_t bytesLeft = cursor.Record->BodyLength() - cursor.Offset;
    // With 7 bytes left and 16-bit characters this takes 3; if more are due, the odd byte gives 0
    // on the next pass and the read fails.
    const size_t take = std::min(CharCount - done, bytesLeft / static_cast<size_t>(segmentWidth));
    if (take == 0)  // half a 16-bit character before the record ends
      ThrowErrorReadingRecord();
    const uint8_t* p = cursor.Record->Data().data() + cursor.Offset;
    if (!wide) {
      NarrowText.append(reinterpret_cast<const char*>(p), take);
    } else {
      const size_t at = WideText.size();
      WideText.resize(at + take);
      char16_t* out = WideText.data() + at;
      for (size_t i = 0; i < take; ++i)
        out[i] =
            segmentWidth == 2 ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) : static_cast<char16_t>(p[i]);
    }
    cursor.Offset += take * static_cast<size_t>(segmentWidth);
    done += take;
  }
  ReadChainBlock(cursor, size_t(RunCount) * 4, RunData);
  ReadChainBlock(cursor, ExtSize, ExtData);
}

TExcelString TExcelString::CreateFromText(int lengthWidth, bool forceWide, std::u16string_view text) {
  TExcelString s;
  s.StrLenLength = static_cast<uint8_t>(lengthWidth);
  // Checked before the cast to 16 bits, which would otherwise cut the count silently.
  if ((lengthWidth == 1 && text.size() > 255) || text.size() > 65535) throw EXlsRecordError("Invalid String record");
  s.CharCount = static_cast<uint16_t>(text.size());
  const bool wide = forceWide || std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  if (wide) {
    s.OptionByte = WideFlag;
    s.WideText.assign(text.begin(), text.end());
  } else {
    s.NarrowText.reserve(text.size());
    for (char16_t c : text) s.NarrowText.push_back(static_cast<char>(c & 0xFF));
  }
  return s;
}

void TExcelString::CheckLengthWidth() const {
  if (StrLenLength != 1 && StrLenLength != 2) throw EXlsRecordError("StrLenLength should be 1 or 2");
}

size_t TExcelString::ByteSize() const {
  // Five 8-bit characters with a 2-byte count take 2 + 1 + 5 = 8 bytes; two runs add 2 + 8, making
  // 18.
  size_t size = StrLenLength + 1 + size_t(CharCount) * CharWidth();
  if (HasRuns()) size += 2 + 4 * size_t(RunCount);
  if (HasExt()) size += 4 + size_t(ExtSize);
  return size;
}

std::u16string TExcelString::Text() const {
  if (OptionByte & WideFlag) return WideText;
  std::u16string text(NarrowText.size(), u'\0');
  for (size_t i = 0; i < NarrowText.size(); ++i) text[i] = static_cast<uint8_t>(NarrowText[i]);
  return text;
}

void TExcelString::ToBuffer(uint8_t* buffer, size_t offset, bool withCount) const {
  uint8_t* p = buffer + offset;
  if (withCount) {
    CheckLengthWidth();
    *p++ = static_cast<uint8_t>(CharCount);
    if (StrLenLength == 2) *p++ = static_cast<uint8_t>(CharCount >> 8);
  }
  *p++ = OptionByte;
  if (HasRuns()) {
    *p++ = static_cast<uint8_t>(RunCount);
    *p++ = static_cast<uint8_t>(RunCount >> 8);
  }
  if (HasExt()) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(ExtSize >> (8 * i));
  }
  // Fields shorter than their counts say are padded with zeros.
  if (OptionByte & WideFlag) {
    // The public fields can be set apart from each other, so neither a short buffer is overread
    // nor a long one written past CharCount.
    const size_t held = std::min<size_t>(CharCount, WideText.size());
    for (size_t i = 0; i < held; ++i) {
      p[2 * i] = static_cast<uint8_t>(WideText[i]);
      p[2 * i + 1] = static_cast<uint8_t>(WideText[i] >> 8);
    }
    std::memset(p + 2 * held, 0, 2 * (CharCount - held));
    p += 2 * size_t(CharCount);
  } else {
    p = CopyPadded(p, reinterpret_cast<const uint8_t*>(NarrowText.data()), NarrowText.size(), CharCount);
  }
  if (HasRuns()) p = CopyPadded(p, RunData.data(), RunData.size(), size_t(RunCount) * 4);
  if (HasExt()) CopyPadded(p, ExtData.data(), ExtData.size(), ExtSize);
}

std::vector<uint8_t> TExcelString::ToBytes(bool withCount) const {
  // Checked before the width is used for the size, so a bad width fails before any memory is
  // allocated.
  if (withCount) CheckLengthWidth();
  std::vector<uint8_t> bytes(ByteSize() - (withCount ? 0 : StrLenLength));
  ToBuffer(bytes.data(), 0, withCount);
  return bytes;
}

void TExcelString::WriteTo(TRecordOutput& stream, bool withCount) const {
  const auto bytes = ToBytes(withCount);
  stream.WriteBytes(bytes.data(), bytes.size());
}

}  // namespace nuv2xls
