#include "xls/records/ExcelString.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordStream.h"

#include <algorithm>
#include <cstring>

namespace nuv2xls {

namespace {

// Reads a block of unknown, possibly hostile size in steps, so that memory
// grows only with bytes actually present in the chain.
std::vector<uint8_t> ReadChainBlock(TRecordCursor& cursor, size_t count)
{
    std::vector<uint8_t> bytes;
    constexpr size_t Step = 1 << 16;
    while (bytes.size() < count) {
        const size_t take = std::min(Step, count - bytes.size());
        const size_t at = bytes.size();
        bytes.resize(at + take);
        ReadChainBytes(cursor, take, bytes.data() + at);
    }
    return bytes;
}

} // namespace

TExcelString TExcelString::CreateFromRecord(int lengthWidth, TRecordCursor& cursor)
{
    TExcelString s;
    s.StrLenLength = static_cast<uint8_t>(lengthWidth);
    s.CheckLengthWidth();
    uint8_t head[2] = {0, 0};
    ReadChainBytes(cursor, static_cast<size_t>(lengthWidth), head);
    s.CharCount = lengthWidth == 1 ? head[0] : static_cast<uint16_t>(head[0] | (head[1] << 8));
    ReadChainBytes(cursor, 1, &s.OptionByte);
    if (s.HasRuns()) {
        ReadChainBytes(cursor, 2, head);
        s.RunCount = static_cast<uint16_t>(head[0] | (head[1] << 8));
    }
    if (s.HasExt()) {
        uint8_t size[4];
        ReadChainBytes(cursor, 4, size);
        s.ExtSize = uint32_t(size[0]) | (uint32_t(size[1]) << 8) | (uint32_t(size[2]) << 16) |
                    (uint32_t(size[3]) << 24);
    }

    bool wide = (s.OptionByte & WideFlag) != 0;
    int segmentWidth = wide ? 2 : 1;
    std::string narrow;
    std::u16string wideText;
    if (wide)
        wideText.reserve(s.CharCount);
    else
        narrow.reserve(s.CharCount);
    size_t done = 0;
    while (done < s.CharCount) {
        if (!cursor.Record || cursor.Offset > cursor.Record->BodyLength())
            ThrowErrorReadingRecord();
        if (cursor.Offset == cursor.Record->BodyLength()) {
            // Characters continue after the option byte of the next CONTINUE.
            cursor.Record = cursor.Record->Continuation();
            cursor.Offset = 0;
            if (!cursor.Record || cursor.Record->BodyLength() == 0)
                ThrowErrorReadingRecord();
            const uint8_t segmentOption = cursor.Record->Data()[0];
            cursor.Offset = 1;
            segmentWidth = (segmentOption & WideFlag) ? 2 : 1;
            if (segmentWidth == 2 && !wide) {
                wide = true;
                s.OptionByte |= WideFlag;
                wideText.resize(narrow.size());
                for (size_t i = 0; i < narrow.size(); ++i)
                    wideText[i] = static_cast<uint8_t>(narrow[i]);
                narrow.clear();
            }
            continue;
        }
        const size_t bytesLeft = cursor.Record->BodyLength() - cursor.Offset;
        const size_t take = std::min(s.CharCount - done, bytesLeft / static_cast<size_t>(segmentWidth));
        if (take == 0) // half a 16-bit character before the record ends
            ThrowErrorReadingRecord();
        const uint8_t* p = cursor.Record->Data().data() + cursor.Offset;
        for (size_t i = 0; i < take; ++i) {
            const char16_t c = segmentWidth == 2 ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                                                 : static_cast<char16_t>(p[i]);
            if (wide)
                wideText.push_back(c);
            else
                narrow.push_back(static_cast<char>(c));
        }
        cursor.Offset += take * static_cast<size_t>(segmentWidth);
        done += take;
    }
    if (wide)
        s.WideText = std::move(wideText);
    else
        s.NarrowText = std::move(narrow);
    s.RunData = ReadChainBlock(cursor, size_t(s.RunCount) * 4);
    s.ExtData = ReadChainBlock(cursor, s.ExtSize);
    return s;
}

TExcelString TExcelString::CreateFromText(int lengthWidth, bool forceWide, std::u16string_view text)
{
    TExcelString s;
    s.StrLenLength = static_cast<uint8_t>(lengthWidth);
    if ((lengthWidth == 1 && text.size() > 255) || text.size() > 65535)
        throw EXlsRecordError("Invalid String record");
    s.CharCount = static_cast<uint16_t>(text.size());
    const bool wide = forceWide || std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    if (wide) {
        s.OptionByte = WideFlag;
        s.WideText.assign(text.begin(), text.end());
    } else {
        s.NarrowText.reserve(text.size());
        for (char16_t c : text)
            s.NarrowText.push_back(static_cast<char>(c & 0xFF));
    }
    return s;
}

void TExcelString::CheckLengthWidth() const
{
    if (StrLenLength != 1 && StrLenLength != 2)
        throw EXlsRecordError("StrLenLength should be 1 or 2");
}

size_t TExcelString::ByteSize() const
{
    size_t size = StrLenLength + 1 + size_t(CharCount) * CharWidth();
    if (HasRuns())
        size += 2 + 4 * size_t(RunCount);
    if (HasExt())
        size += 4 + size_t(ExtSize);
    return size;
}

std::u16string TExcelString::Text() const
{
    if (OptionByte & WideFlag)
        return WideText;
    std::u16string text(NarrowText.size(), u'\0');
    for (size_t i = 0; i < NarrowText.size(); ++i)
        text[i] = static_cast<uint8_t>(NarrowText[i]);
    return text;
}

void TExcelString::ToBuffer(uint8_t* buffer, size_t offset, bool withCount) const
{
    uint8_t* p = buffer + offset;
    if (withCount) {
        CheckLengthWidth();
        *p++ = static_cast<uint8_t>(CharCount);
        if (StrLenLength == 2)
            *p++ = static_cast<uint8_t>(CharCount >> 8);
    }
    *p++ = OptionByte;
    if (HasRuns()) {
        *p++ = static_cast<uint8_t>(RunCount);
        *p++ = static_cast<uint8_t>(RunCount >> 8);
    }
    if (HasExt()) {
        for (int i = 0; i < 4; ++i)
            *p++ = static_cast<uint8_t>(ExtSize >> (8 * i));
    }
    if (OptionByte & WideFlag) {
        for (size_t i = 0; i < CharCount; ++i) {
            const char16_t c = i < WideText.size() ? WideText[i] : u'\0';
            *p++ = static_cast<uint8_t>(c);
            *p++ = static_cast<uint8_t>(c >> 8);
        }
    } else {
        for (size_t i = 0; i < CharCount; ++i)
            *p++ = i < NarrowText.size() ? static_cast<uint8_t>(NarrowText[i]) : 0;
    }
    if (HasRuns()) {
        const size_t runBytes = size_t(RunCount) * 4;
        for (size_t i = 0; i < runBytes; ++i)
            *p++ = i < RunData.size() ? RunData[i] : 0;
    }
    if (HasExt()) {
        for (size_t i = 0; i < ExtSize; ++i)
            *p++ = i < ExtData.size() ? ExtData[i] : 0;
    }
}

std::vector<uint8_t> TExcelString::ToBytes(bool withCount) const
{
    if (withCount)
        CheckLengthWidth();
    std::vector<uint8_t> bytes(ByteSize() - (withCount ? 0 : StrLenLength));
    ToBuffer(bytes.data(), 0, withCount);
    return bytes;
}

void TExcelString::WriteTo(TRecordOutput& stream, bool withCount) const
{
    const auto bytes = ToBytes(withCount);
    stream.WriteBytes(bytes.data(), bytes.size());
}

} // namespace nuv2xls
