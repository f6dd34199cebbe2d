// One BIFF8 unicode string: character count, option byte, optional rich-text
// runs and phonetic data, characters in 8-bit or 16-bit form.
// [MS-XLS] 2.5.293 XLUnicodeRichExtendedString (also its CONTINUE rule),
// 2.5.294 XLUnicodeString, 2.5.240 ShortXLUnicodeString.
#pragma once
#include "xls/records/BaseRecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

class TRecordOutput;

class TExcelString {
 public:
  static constexpr uint8_t WideFlag = 0x01;
  static constexpr uint8_t ExtFlag = 0x04;
  static constexpr uint8_t RichFlag = 0x08;

  // Reads one string through a record and its continuations, advancing the cursor.
  static TExcelString CreateFromRecord(int lengthWidth, TRecordCursor& cursor);
  // The same into this string, reusing its buffers (for reading many in a row).
  void ReadFromRecord(int lengthWidth, TRecordCursor& cursor);
  // A string with no runs and no phonetic data; 16-bit when forced or when
  // any character is above U+00FF.
  static TExcelString CreateFromText(int lengthWidth, bool forceWide, std::u16string_view text);

  // Fields in file order; the count only when withCount.
  void WriteTo(TRecordOutput& stream, bool withCount) const;
  // The same bytes into memory; the buffer must hold ByteSize() bytes from offset.
  void ToBuffer(uint8_t* buffer, size_t offset, bool withCount) const;
  std::vector<uint8_t> ToBytes(bool withCount) const;

  int CharWidth() const { return (OptionByte & WideFlag) ? 2 : 1; }
  bool HasExt() const { return (OptionByte & ExtFlag) != 0; }
  bool HasRuns() const { return (OptionByte & RichFlag) != 0; }
  // Bytes of the string with its count.
  size_t ByteSize() const;
  std::u16string Text() const;

  uint8_t StrLenLength = 2;
  uint16_t CharCount = 0;
  uint8_t OptionByte = 0;
  uint16_t RunCount = 0;
  uint32_t ExtSize = 0;
  std::string NarrowText;        // characters as bytes, when 8-bit
  std::u16string WideText;       // characters, when 16-bit
  std::vector<uint8_t> RunData;  // RunCount * 4 bytes
  std::vector<uint8_t> ExtData;

 private:
  void CheckLengthWidth() const;
};

}  // namespace nuv2xls
