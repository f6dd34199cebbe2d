/*
 * Answers questions about defined names straight from the record bytes and keeps a SUPBOOK
 * together with the records it owns. For a name, the formula's place is worked out from the length
 * of the stored text, and its first token then yields the sheet reference and the rectangle.
 * Nothing is cached, so each row or column query decodes that token again. A SUPBOOK passes
 * cloning, writing and sizing on to ExternNames after handling its own body.
 */
#include "xls/records/NameRecords.h"

#include "xls/records/FormulaTokens.h"
#include "xls/records/References.h"

namespace nuv2xls {

namespace {
constexpr uint8_t WideChars = 0x01;
constexpr uint8_t PhoneticData = 0x04;
constexpr uint8_t RichRuns = 0x08;
constexpr size_t NameOptionOffset = 14;
constexpr size_t NameCharsOffset = 15;
}  // namespace

std::u16string TNameRecord::NameText() const {
  const size_t count = NameLength();
  const bool wide = (GetByte(NameOptionOffset) & WideChars) != 0;
  // One check covers the whole text before the string is allocated: 5 wide characters need 10
  // bytes from offset 15.
  CheckRange(NameCharsOffset, count * (wide ? 2 : 1));
  std::u16string text(count, u'\0');
  for (size_t i = 0; i < count; ++i) text[i] = wide ? GetWord(NameCharsOffset + 2 * i) : GetByte(NameCharsOffset + i);
  return text;
}

size_t TNameRecord::FormulaOffset() const {
  // The name text measured as a unicode string whose count stands at offset 3.
  const uint8_t options = GetByte(NameOptionOffset);
  // Counts the option byte and the characters: 5 narrow ones without further flags give 1 + 5 = 6,
  // so the formula starts at 14 + 6 = 20.
  size_t size = 1 + size_t(NameLength()) * ((options & WideChars) ? 2 : 1);
  size_t field = NameCharsOffset;
  if (options & RichRuns) {
    size += 2 + 4 * size_t(GetWord(field));
    field += 2;
  }
  // The phonetic size is read at offset 15, or at 17 when the run count stands before it.
  if (options & PhoneticData) size += 4 + size_t(GetDWord(field));
  return NameOptionOffset + size;
}

// Looks at the first token alone. With no formula, or one that starts with another kind of token,
// the result keeps Present false and its bounds at -1.
TNameRecord::TNameRef TNameRecord::FirstReference() const {
  TNameRef ref;
  if (FormulaLength() == 0) return ref;
  const size_t at = FormulaOffset();
  const uint8_t token = GetByte(at);
  if (IsRef3dToken(token)) {
    // The token byte and three words: sheet reference, row and column. A column is taken from the
    // low byte of its word, so the bits in the high byte stay out of it.
    CheckRange(at, 7);
    ref.Present = true;
    ref.SheetRef = GetWord(at + 1);
    ref.Top = ref.Bottom = GetWord(at + 3);
    ref.Left = ref.Right = GetByte(at + 5);
  } else if (IsArea3dToken(token)) {
    // The token byte and five words, as an area has two rows and two columns.
    CheckRange(at, 11);
    ref.Present = true;
    ref.SheetRef = GetWord(at + 1);
    ref.Top = GetWord(at + 3);
    ref.Bottom = GetWord(at + 5);
    ref.Left = GetByte(at + 7);
    ref.Right = GetByte(at + 9);
  }
  return ref;
}

int TNameRecord::TopRow() const { return FirstReference().Top; }
int TNameRecord::BottomRow() const { return FirstReference().Bottom; }
int TNameRecord::LeftColumn() const { return FirstReference().Left; }
int TNameRecord::RightColumn() const { return FirstReference().Right; }

int TNameRecord::RefSheet(const TReferences& references) const {
  const TNameRef ref = FirstReference();
  // SheetRef is an index that the references translate, not a sheet number. Its default of 0 could
  // pass for a real index, hence the test of Present.
  return ref.Present ? references.SheetOfRef(ref.SheetRef) : -1;
}

std::unique_ptr<TBaseRecord> TSupBookRecord::Clone() const {
  // The base Clone has to make an object of this same class, since the cast is unchecked; the
  // owned records are then added to it.
  auto copy = TBaseRecord::Clone();
  static_cast<TSupBookRecord&>(*copy).ExternNames.CopyFrom(ExternNames);
  return copy;
}

void TSupBookRecord::WriteTo(TRecordOutput& stream) {
  TBaseRecord::WriteTo(stream);
  ExternNames.WriteTo(stream);
}

int64_t TSupBookRecord::StoredSize() const { return TBaseRecord::StoredSize() + ExternNames.StoredSize(); }

int64_t TSupBookRecord::PayloadSize() const {
  int64_t size = TBaseRecord::PayloadSize();
  // Adds up the list here, passing over null entries.
  for (const auto& name : ExternNames)
    if (name) size += name->PayloadSize();
  return size;
}

// The length is tested first, so the word at 2 is read from a body that holds it.
bool TSupBookRecord::IsOwnBook() const { return BodyLength() == 4 && GetWord(2) == 0x0401; }

bool TSupBookRecord::IsAddInFunctions() const { return BodyLength() == 4 && GetWord(2) == 0x3A01; }

}  // namespace nuv2xls
