// Conversions between the encodings the program meets: UTF-8 (its own texts),
// UTF-16 (the workbook layer), cp1251 (files from the complex's Windows tools)
// and cp866 (OEM texts from the telemetry server).
#pragma once
#include <string>
#include <string_view>

namespace nuv2xls {

bool IsValidUtf8(std::string_view text);

// Invalid UTF-8 sequences become U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view text);
// The same into out, whose room is reused (for converting many texts in a row).
void Utf8ToUtf16(std::string_view text, std::u16string& out);
// Unpaired surrogates become U+FFFD; never throws.
std::string Utf16ToUtf8(std::u16string_view text);

std::string Cp1251ToUtf8(std::string_view text);
std::string Cp866ToUtf8(std::string_view text);
// Characters without a cp1251 form become '?'.
std::string Utf8ToCp1251(std::string_view text);
std::string Utf8ToCp866(std::string_view text);

// Text of a file made by the complex's Windows tools: UTF-8 when it is valid
// UTF-8 (a leading byte-order mark is dropped), else cp1251.
std::string DecodeWindowsText(std::string_view bytes);

// The longest prefix of a UTF-8 text that fits in maxBytes without cutting a
// character in two.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace nuv2xls
