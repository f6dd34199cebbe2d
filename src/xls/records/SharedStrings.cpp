#include "xls/records/SharedStrings.h"

#include "platform/Encoding.h"
#include "xls/records/ExcelString.h"
#include "xls/records/LittleEndian.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"
#include "xls/records/SSTRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nuv2xls {

namespace {

constexpr size_t UseCountAt = 0;
constexpr size_t StreamOffsetAt = 4;
constexpr size_t RecordOffsetAt = 8;
constexpr size_t SaveIndexAt = 10;

// The fields of a stored string (2-byte count) that the writer and readers need.
struct TStoredString {
  uint16_t CharCount;
  uint8_t Option;
  uint16_t RunCount;
  uint32_t ExtSize;
  const uint8_t* Chars;
  size_t CharWidth;
  const uint8_t* Runs;
  const uint8_t* Ext;

  explicit TStoredString(const uint8_t* s) {
    CharCount = LittleWord(s);
    Option = s[2];
    const uint8_t* p = s + 3;
    RunCount = 0;
    ExtSize = 0;
    if (Option & TExcelString::RichFlag) {
      RunCount = LittleWord(p);
      p += 2;
    }
    if (Option & TExcelString::ExtFlag) {
      ExtSize = LittleDWord(p);
      p += 4;
    }
    Chars = p;
    CharWidth = (Option & TExcelString::WideFlag) ? 2 : 1;
    Runs = Chars + size_t(CharCount) * CharWidth;
    Ext = Runs + size_t(RunCount) * 4;
  }
  size_t ByteSize() const {
    return 3 + ((Option & TExcelString::RichFlag) ? 2 : 0) + ((Option & TExcelString::ExtFlag) ? 4 : 0) +
           size_t(CharCount) * CharWidth + size_t(RunCount) * 4 + ExtSize;
  }
  char16_t CharAt(size_t i) const {
    return CharWidth == 2 ? static_cast<char16_t>(LittleWord(Chars + 2 * i)) : static_cast<char16_t>(Chars[i]);
  }
};

// A wide string whose characters all fit in 8 bits is held narrow, as the
// writer writes it and as added strings are stored: equal texts then have
// equal bytes, which is what finds them again. Returns the new byte size.
size_t NarrowIfPossible(uint8_t* stored) {
  const TStoredString s(stored);
  if (s.CharWidth != 2) return s.ByteSize();
  for (size_t i = 0; i < s.CharCount; ++i)
    if (s.CharAt(i) > 0xFF) return s.ByteSize();
  uint8_t* chars = const_cast<uint8_t*>(s.Chars);
  for (size_t i = 0; i < s.CharCount; ++i) chars[i] = chars[2 * i];
  const size_t tail = size_t(s.RunCount) * 4 + s.ExtSize;
  std::memmove(chars + s.CharCount, s.Runs, tail);
  stored[2] = static_cast<uint8_t>(s.Option & ~TExcelString::WideFlag);
  return TStoredString(stored).ByteSize();
}

}  // namespace

TSST::TSST() = default;

size_t TSST::EntrySize(TEntryOffset offset) const {
  return HeadSize + TStoredString(EntryData(offset) + HeadSize).ByteSize();
}

uint64_t TSST::HashOf(TEntryOffset offset) const {
  return TStringIndex::HashOf(StoredBytes(offset), EntrySize(offset) - HeadSize);
}

bool TSST::SameString(TEntryOffset a, TEntryOffset b) const {
  const size_t size = EntrySize(a);
  return size == EntrySize(b) && std::memcmp(StoredBytes(a), StoredBytes(b), size - HeadSize) == 0;
}

void TSST::IndexEntry(TEntryOffset offset) {
  Index.FindOrInsert(offset, HashOf(offset), [&](TEntryOffset other) { return SameString(offset, other); });
}

uint8_t* TSST::Reserve(size_t size) {
  // The string index keeps offsets in 32 bits: far beyond any real workbook.
  if (ArenaUsed + size > static_cast<size_t>(TStringIndex::MaxId))
    ThrowTooManyEntries(static_cast<long long>(ArenaUsed + size), TStringIndex::MaxId);
  if (ArenaUsed + size >= ArenaCapacity) {
    const size_t doubled = std::min(2 * ArenaCapacity, static_cast<size_t>(TStringIndex::MaxId) + 1);
    ReserveArena(std::max({ArenaUsed + size + 1, doubled, MinArenaCapacity}));
  }
  uint8_t* entry = Arena.get() + ArenaUsed;
  std::memset(entry, 0, HeadSize);
  return entry;
}

void TSST::ReserveArena(size_t capacity) {
  if (capacity <= ArenaCapacity) return;
  TBulkArray<uint8_t> grown = MakeBulkArray<uint8_t>(capacity);
  if (ArenaUsed > 0) std::memcpy(grown.get(), Arena.get(), ArenaUsed);
  Arena = std::move(grown);
  ArenaCapacity = capacity;
}

uint32_t TSST::Field32(TEntryOffset offset, size_t at) const { return LittleDWord(EntryData(offset) + at); }

void TSST::SetField32(TEntryOffset offset, size_t at, uint32_t value) {
  PutLittleDWord(Arena.get() + offset + at, value);
}

namespace {

// The bytes a string stored whole in the record from the cursor takes, or 0
// when it runs on into a continuation (or past the body) and has to be read
// piece by piece.
size_t WholeStringSize(const TRecordCursor& cursor) {
  const size_t length = cursor.Record->BodyLength();
  if (cursor.Offset + 3 > length) return 0;
  const uint8_t* p = cursor.Record->Data().data() + cursor.Offset;
  const uint8_t option = p[2];
  const size_t head = 3 + ((option & TExcelString::RichFlag) ? 2 : 0) + ((option & TExcelString::ExtFlag) ? 4 : 0);
  if (cursor.Offset + head > length) return 0;
  const TStoredString probe(p);  // its fields lie within the body now
  const uint64_t size =
      head + uint64_t(probe.CharCount) * probe.CharWidth + uint64_t(probe.RunCount) * 4 + uint64_t(probe.ExtSize);
  return cursor.Offset + size <= length ? static_cast<size_t>(size) : 0;
}

}  // namespace

void TSST::LoadFromRecord(const TSSTRecord& record) {
  if (record.BodyLength() < 8) ThrowFileInvalid();
  const uint32_t unique = record.UniqueCount();
  // Strings keep the form the record stores them in: its bytes and a head
  // per string are the room they take (a string a CONTINUE splits may come
  // out wider; growth covers that). A string takes at least 3 bytes of the
  // record, which bounds a count that claims more.
  const uint64_t payload = static_cast<uint64_t>(record.PayloadSize());
  const uint64_t strings = std::min<uint64_t>(unique, payload / 3);
  // Twice that, so the strings a report adds rarely move the arena: room
  // never written costs no memory.
  ReserveArena(2 * (ArenaUsed + static_cast<size_t>(payload + strings * HeadSize)) + MinArenaCapacity);
  Entries.reserve(2 * (Entries.size() + static_cast<size_t>(strings)));
  LoadOrder.reserve(LoadOrder.size() + static_cast<size_t>(strings));
  TRecordCursor cursor{&record, 8};
  TExcelString s;  // one string's buffers serve every string split by a CONTINUE
  for (uint32_t i = 0; i < unique; ++i) {
    uint8_t* entry;
    if (const size_t whole = WholeStringSize(cursor)) {
      // Most strings lie whole in one record: their bytes are the entry's.
      entry = Reserve(HeadSize + whole);
      std::memcpy(entry + HeadSize, cursor.Record->Data().data() + cursor.Offset, whole);
      cursor.Offset += whole;
    } else {
      s.ReadFromRecord(2, cursor);
      entry = Reserve(HeadSize + s.ByteSize());
      s.ToBuffer(entry, HeadSize, true);
    }
    const TEntryOffset offset = static_cast<TEntryOffset>(ArenaUsed);
    ArenaUsed += HeadSize + NarrowIfPossible(entry + HeadSize);
    Entries.push_back(offset);
    LoadOrder.push_back(offset);
  }
  IndexStale = true;  // indexed when a string is first looked for
}

// ASCII and two-byte sequences (Cyrillic among them) are stored straight from
// the UTF-8; a text with anything else goes through UTF-16.
TSST::TEntryOffset TSST::AddText(std::string_view utf8) {
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t length = utf8.size();
  size_t ascii = 0;  // the ASCII bytes in front, eight at a time while they last
  for (uint64_t word; ascii + 8 <= length && (std::memcpy(&word, in + ascii, 8), (word & 0x8080808080808080u) == 0);)
    ascii += 8;
  while (ascii < length && in[ascii] < 0x80) ++ascii;
  if (ascii == length) {
    if (length > 65535) throw EXlsRecordError("Invalid String record");
    const size_t size = HeadSize + 3 + length;
    uint8_t* entry = Reserve(size);
    uint8_t* p = entry + HeadSize;
    PutLittleWord(p, static_cast<uint16_t>(length));
    p[2] = 0;
    if (length > 0) std::memcpy(p + 3, in, length);
    return Intern(entry, size);
  }
  // Built as UTF-16 at once (no text has more characters than bytes), and
  // narrowed in place when every character is below U+0100.
  uint8_t* entry = Reserve(HeadSize + 3 + 2 * length);
  uint8_t* out = entry + HeadSize + 3;
  size_t chars = 0;
  unsigned high = 0;
  for (size_t i = 0; i < length; ++chars) {
    unsigned c = in[i];
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF && i + 1 < length && (in[i + 1] & 0xC0) == 0x80) {
      c = ((c & 0x1F) << 6) | (in[i + 1] & 0x3F);
      high |= c >> 8;
      i += 2;
    } else {
      Utf8ToUtf16(utf8, Converted);  // three- and four-byte forms, and bytes that are no UTF-8
      return AddString(Converted);
    }
    out[2 * chars] = static_cast<uint8_t>(c);
    out[2 * chars + 1] = static_cast<uint8_t>(c >> 8);
  }
  if (chars > 65535) throw EXlsRecordError("Invalid String record");
  const bool wide = high != 0;
  if (!wide)
    for (size_t k = 0; k < chars; ++k) out[k] = out[2 * k];
  uint8_t* p = entry + HeadSize;
  PutLittleWord(p, static_cast<uint16_t>(chars));
  p[2] = wide ? TExcelString::WideFlag : 0;
  return Intern(entry, HeadSize + 3 + chars * (wide ? 2 : 1));
}

TSST::TEntryOffset TSST::AddString(std::u16string_view text, const TRTFRunList& runs) {
  if (text.size() > 65535 || runs.size() > 65535) throw EXlsRecordError("Invalid String record");
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  const size_t size = HeadSize + 3 + (runs.empty() ? 0 : 2) + text.size() * (wide ? 2 : 1) + runs.size() * 4;
  uint8_t* entry = Reserve(size);
  uint8_t* p = entry + HeadSize;
  *p++ = static_cast<uint8_t>(text.size());
  *p++ = static_cast<uint8_t>(text.size() >> 8);
  *p++ = static_cast<uint8_t>((wide ? TExcelString::WideFlag : 0) | (runs.empty() ? 0 : TExcelString::RichFlag));
  if (!runs.empty()) {
    *p++ = static_cast<uint8_t>(runs.size());
    *p++ = static_cast<uint8_t>(runs.size() >> 8);
  }
  if (wide) {
    for (char16_t c : text) {
      *p++ = static_cast<uint8_t>(c);
      *p++ = static_cast<uint8_t>(c >> 8);
    }
  } else {
    for (char16_t c : text) *p++ = static_cast<uint8_t>(c);
  }
  for (const TRTFRun& run : runs) {
    *p++ = static_cast<uint8_t>(run.FirstChar);
    *p++ = static_cast<uint8_t>(run.FirstChar >> 8);
    *p++ = static_cast<uint8_t>(run.FontIndex);
    *p++ = static_cast<uint8_t>(run.FontIndex >> 8);
  }
  return Intern(entry, size);
}

// The candidate at the arena's end is entered, or the equal entry found
// takes a reference in its place.
TSST::TEntryOffset TSST::Intern(uint8_t* entry, size_t size) {
  RefreshIndex();
  const TEntryOffset candidate = static_cast<TEntryOffset>(ArenaUsed);
  // The candidate's bytes and size are known here: no need to parse them again.
  const uint8_t* bytes = entry + HeadSize;
  const size_t stored = size - HeadSize;
  const uint64_t hash = TStringIndex::HashOf(bytes, stored);
  const TEntryOffset found = Index.FindOrInsert(candidate, hash, [&](TEntryOffset other) {
    return EntrySize(other) == size && std::memcmp(StoredBytes(other), bytes, stored) == 0;
  });
  if (found != TStringIndex::None) {
    AddRef(found);  // the candidate is left unused past the arena's end
    return found;
  }
  ArenaUsed += size;
  Entries.push_back(candidate);
  SetField32(candidate, UseCountAt, 1);
  return candidate;
}

void TSST::AddRef(TEntryOffset offset) {
  const uint32_t count = UseCount(offset);
  if (count == std::numeric_limits<uint32_t>::max()) ThrowTooManyEntries(static_cast<long long>(count) + 1, count);
  SetField32(offset, UseCountAt, count + 1);
}

void TSST::Release(TEntryOffset offset) {
  const uint32_t count = UseCount(offset);
  if (count > 0) SetField32(offset, UseCountAt, count - 1);
}

uint32_t TSST::UseCount(TEntryOffset offset) const { return Field32(offset, UseCountAt); }

uint32_t TSST::SaveIndex(TEntryOffset offset) const { return Field32(offset, SaveIndexAt); }

void TSST::Purge() {
  if (std::erase_if(Entries, [this](TEntryOffset offset) { return UseCount(offset) == 0; }) == 0) return;
  Index.Clear();
  IndexStale = true;  // rebuilt when a string is next looked for: often never
}

void TSST::RefreshIndex() {
  if (!IndexStale) return;
  IndexStale = false;
  Index.Clear();
  Index.Reserve(Entries.size() + Entries.size() / 2);  // and room for the strings a report adds
  // Of equal entries, the first in the table is the one found again.
  for (TEntryOffset offset : Entries) IndexEntry(offset);
}

std::u16string TSST::GetEntryText(TEntryOffset offset, TRTFRunList* runs) const {
  const TStoredString s(EntryData(offset) + HeadSize);
  std::u16string text(s.CharCount, u'\0');
  for (size_t i = 0; i < s.CharCount; ++i) text[i] = s.CharAt(i);
  if (runs) {
    runs->clear();
    for (size_t i = 0; i < s.RunCount; ++i)
      runs->push_back({LittleWord(s.Runs + 4 * i), LittleWord(s.Runs + 4 * i + 2)});
  }
  return text;
}

size_t TSST::BucketSize() const { return std::max<size_t>(8, Entries.size() / 128 + 1); }

size_t TSST::BucketCount() const { return Entries.empty() ? 0 : (Entries.size() - 1) / BucketSize() + 1; }

int64_t TSST::ExtSSTSize() const { return 6 + 8 * static_cast<int64_t>(BucketCount()); }

// Assembles one record at a time in a fixed buffer; without a stream it only counts.
class TSST::TWriter {
 public:
  static constexpr size_t BufferSize = 8228;

  TWriter(TRecordOutput* stream) : Stream(stream), Base(stream ? stream->StreamPosition() : 0) {}

  size_t Free() const { return BufferSize - Pos; }
  void Open(uint16_t id) {
    Buffer[0] = static_cast<uint8_t>(id);
    Buffer[1] = static_cast<uint8_t>(id >> 8);
    Buffer[4] = Buffer[5] = 0;
    Pos = 4;
  }
  void Close() {
    const size_t length = Pos - 4;
    Buffer[2] = static_cast<uint8_t>(length);
    Buffer[3] = static_cast<uint8_t>(length >> 8);
    if (Stream) Stream->WriteBytes(Buffer, Pos);
    Emitted += static_cast<int64_t>(Pos);
  }
  void NextContinue() {
    Close();
    Open(RecordId::Continue);
  }
  void Put(const uint8_t* bytes, size_t count) {
    if (Stream) std::memcpy(Buffer + Pos, bytes, count);
    Pos += count;
  }
  void PutByte(uint8_t value) {
    Buffer[Pos] = value;
    ++Pos;
  }
  void PutDWord(uint32_t value) {
    for (int i = 0; i < 4; ++i) PutByte(static_cast<uint8_t>(value >> (8 * i)));
  }
  uint64_t RecordStart() const { return Base + static_cast<uint64_t>(Emitted); }

  TRecordOutput* Stream;
  uint64_t Base;
  int64_t Emitted = 0;
  size_t Pos = 0;
  uint8_t Buffer[BufferSize];
};

int64_t TSST::RunWriter(TRecordOutput* stream, std::vector<std::pair<uint32_t, uint16_t>>* buckets) const {
  auto w = std::make_unique<TWriter>(stream);
  const bool writing = stream != nullptr;
  const size_t perBucket = BucketSize();
  uint8_t* arena = Arena.get();

  w->Open(RecordId::Sst);
  uint64_t total = 0;
  uint32_t index = 0;
  for (TEntryOffset offset : Entries) {
    total += UseCount(offset);
    if (writing) PutLittleDWord(arena + offset + SaveIndexAt, index);
    ++index;
  }
  w->PutDWord(static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max())));
  w->PutDWord(static_cast<uint32_t>(Entries.size()));

  index = 0;
  for (TEntryOffset offset : Entries) {
    if (w->Free() < 32) w->NextContinue();
    const uint32_t streamOffset = static_cast<uint32_t>(w->RecordStart() + w->Pos);
    const uint16_t recordOffset = static_cast<uint16_t>(w->Pos);
    if (writing) {
      PutLittleDWord(arena + offset + StreamOffsetAt, streamOffset);
      PutLittleWord(arena + offset + RecordOffsetAt, recordOffset);
    }
    if (buckets && index % perBucket == 0) buckets->push_back({streamOffset, recordOffset});
    ++index;

    const TStoredString s(EntryData(offset) + HeadSize);
    // A string that fits in the record goes as it is stored: stored strings
    // are 16-bit only when a character needs it, as written ones are.
    if (s.ByteSize() <= w->Free()) {
      w->Put(EntryData(offset) + HeadSize, s.ByteSize());
      continue;
    }
    // Count, option byte, run count and phonetic size are never split.
    const size_t headerBytes = static_cast<size_t>(s.Chars - (EntryData(offset) + HeadSize));
    size_t optionAt = w->Pos + 2;
    w->Put(EntryData(offset) + HeadSize, headerBytes);

    size_t left = s.CharCount;
    size_t next = 0;
    while (true) {
      const size_t free = w->Free();
      size_t narrowFit = std::min(left, free);
      const size_t wideFit = std::min(left, free / 2);
      if (s.CharWidth == 2) {
        for (size_t i = 0; i < narrowFit; ++i)
          if (s.CharAt(next + i) > 0xFF) {
            narrowFit = i;
            break;
          }
      }
      const bool asWide = narrowFit < wideFit;
      const size_t take = asWide ? wideFit : narrowFit;
      if (writing) {
        uint8_t* out = w->Buffer + w->Pos;
        if (size_t(asWide ? 2 : 1) == s.CharWidth)
          std::memcpy(out, s.Chars + next * s.CharWidth, take * s.CharWidth);
        else
          for (size_t i = 0; i < take; ++i) {
            const char16_t c = s.CharAt(next + i);
            if (asWide) {
              out[2 * i] = static_cast<uint8_t>(c);
              out[2 * i + 1] = static_cast<uint8_t>(c >> 8);
            } else {
              out[i] = static_cast<uint8_t>(c);
            }
          }
        if (asWide)
          w->Buffer[optionAt] |= TExcelString::WideFlag;
        else
          w->Buffer[optionAt] &= static_cast<uint8_t>(~TExcelString::WideFlag);
      }
      w->Pos += take * (asWide ? 2 : 1);
      next += take;
      left -= take;
      if (left == 0) break;
      w->NextContinue();
      optionAt = w->Pos;  // the continuation's first body byte
      w->Pos = 5;
    }

    for (const auto& [data, size] : {std::pair{s.Runs, size_t(s.RunCount) * 4}, std::pair{s.Ext, size_t(s.ExtSize)}}) {
      size_t done = 0;
      while (done < size) {
        const size_t chunk = std::min(size - done, w->Free() / 4 * 4);
        if (chunk == 0) {
          w->NextContinue();
          continue;
        }
        w->Put(data + done, chunk);
        done += chunk;
        if (done < size) w->NextContinue();
      }
    }
  }
  w->Close();
  return w->Emitted;
}

int64_t TSST::SSTSize() const { return RunWriter(nullptr, nullptr); }

void TSST::WriteTo(TRecordOutput& stream) {
  Buckets.clear();
  RunWriter(&stream, &Buckets);
  const size_t perBucket = BucketSize();
  std::vector<uint8_t> body;
  body.reserve(2 + 8 * Buckets.size());
  body.push_back(static_cast<uint8_t>(perBucket));
  body.push_back(static_cast<uint8_t>(perBucket >> 8));
  for (const auto& [streamOffset, recordOffset] : Buckets) {
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(streamOffset >> (8 * i)));
    body.push_back(static_cast<uint8_t>(recordOffset));
    body.push_back(static_cast<uint8_t>(recordOffset >> 8));
    body.push_back(0);
    body.push_back(0);
  }
  stream.WriteWord(RecordId::ExtSst);
  stream.WriteWord(static_cast<uint16_t>(body.size()));
  stream.WriteBytes(body.data(), body.size());
}

}  // namespace nuv2xls
