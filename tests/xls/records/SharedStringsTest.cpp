// The shared string table: entries, counts, purging, the SST and EXTSST writer.
#include "RecordTestUtil.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SharedStrings.h"

#include "platform/Encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace nuv2xls::test {
namespace {

// Little-endian read of two bytes, so {0x2C, 0x01} gives 300. There is no bounds check: the caller
// must know that at + 1 lies inside the buffer.
uint16_t Word(const TBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The low word comes first; all four bytes from at must exist.
uint32_t DWord(const TBytes& b, size_t at) { return Word(b, at) | (uint32_t(Word(b, at + 2)) << 16); }

struct TWritten {
  TBytes Bytes;
  std::unique_ptr<TSSTRecord> Sst;  // read back, with its continuations
  std::unique_ptr<TBaseRecord> ExtSst;
};

// Writes the table to memory, checks that the sizes it announces match the bytes produced, then
// parses those bytes. The checks are EXPECT because gtest's ASSERT macros need a function
// returning void, and this one returns a value.
TWritten WriteAndReadBack(TSST& table) {
  TWritten w;
  TMemoryRecordOutput out;
  table.WriteTo(out);
  w.Bytes = out.Bytes;
  EXPECT_EQ(table.StoredSize(), static_cast<int64_t>(w.Bytes.size()));
  EXPECT_EQ(table.SSTSize() + table.ExtSSTSize(), static_cast<int64_t>(w.Bytes.size()));
  // The header always describes the record after the one just read. Finding EXTSST there once the
  // SST is read shows that the read consumed every CONTINUE record, and the end of the stream
  // after EXTSST shows that nothing trails.
  TMemoryRecordInput input(w.Bytes);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  auto sst = ReadNextRecord(input, header);
  w.Sst.reset(dynamic_cast<TSSTRecord*>(sst.release()));
  EXPECT_NE(w.Sst, nullptr);
  EXPECT_EQ(header.Id, RecordId::ExtSst);
  w.ExtSst = ReadNextRecord(input, header);
  EXPECT_TRUE(header.AtStreamEnd);
  return w;
}

// Lists each text with its formatting runs in EntryAt order, so two tables compare equal only when
// strings, runs and order all agree.
std::vector<std::pair<std::u16string, TRTFRunList>> Contents(const TSST& table) {
  std::vector<std::pair<std::u16string, TRTFRunList>> all;
  for (size_t i = 0; i < table.Count(); ++i) {
    TRTFRunList runs;
    std::u16string text = table.GetEntryText(table.EntryAt(i), &runs);
    all.emplace_back(std::move(text), std::move(runs));
  }
  return all;
}

// Cycles through the 32 capitals from U+0410 to U+042F. None of them fits in 8 bits, so any
// non-empty result has to be stored as 16-bit characters.
std::u16string Cyrillic(size_t count) {
  std::u16string text;
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(u'А' + i % 32));
  return text;
}

// Positions of the continuation records in written bytes: (offset of header, body length).
std::vector<std::pair<size_t, size_t>> Records(const TBytes& bytes) {
  std::vector<std::pair<size_t, size_t>> all;
  // Steps over the 4-byte header plus the body length held in its second word. The offsets are
  // relative to the buffer passed in, and the loop stops when fewer than 4 bytes remain.
  for (size_t pos = 0; pos + 4 <= bytes.size(); pos += 4 + Word(bytes, pos + 2))
    all.emplace_back(pos, Word(bytes, pos + 2));
  return all;
}

TEST(SST, LongCyrillicStringSplitsIntoWideContinuations) {
  TSST table;
  // 10000 wide characters take 20000 bytes, while a BIFF8 record body holds at most 8224, so the
  // string needs at least three records.
  const std::u16string longText = Cyrillic(10000);
  table.AddString(u"short");
  table.AddString(longText);
  table.AddString(u"rich", {{0, 3}, {2, 5}});
  const TWritten w = WriteAndReadBack(table);
  const auto records = Records(w.Bytes);
  ASSERT_GE(records.size(), 4u);  // SST, two CONTINUE, EXTSST
  // Skips the SST at the front and the EXTSST at the back, leaving only the continuations.
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    EXPECT_EQ(Word(w.Bytes, records[i].first), RecordId::Continue);
    // A string cut by a record boundary repeats its flag byte at the start of the continuation;
    // 0x01 marks the characters that follow as 16-bit. A missing flag would make a reader take the
    // first character byte for it.
    EXPECT_EQ(w.Bytes[records[i].first + 4], 0x01) << "continuation " << i;
  }
  TSST reread;
  reread.LoadFromRecord(*w.Sst);
  EXPECT_EQ(Contents(reread), Contents(table));
  EXPECT_EQ(reread.GetEntryText(reread.LoadedEntry(1)), longText);  // in the order added
  EXPECT_EQ(DWord(w.Bytes, 4), 3u);                                 // total references
  EXPECT_EQ(DWord(w.Bytes, 8), 3u);                                 // unique strings
}

TEST(SST, AsciiThenCyrillicSplitsWhereTheWidthChanges) {
  // Fillers, all added before the test string, leave 150 bytes of the
  // first record for its characters.
  TSST table;
  // Starts with the 4-byte record header and the two 4-byte counts. Each filler then costs 303
  // bytes: a 2-byte length, a flag byte and 300 characters. The loop adds 26 of them and stops at
  // 12 + 26 * 303 = 7890.
  size_t used = 12;
  for (int i = 0; used < 8075 - 303; ++i) {
    std::u16string filler(300, u'a');
    // A different first letter, A to Z, keeps the fillers distinct; equal strings would share one
    // entry and the offsets below would be wrong.
    filler[0] = static_cast<char16_t>(u'A' + i);
    table.AddString(filler);
    used += 303;
  }
  // Closes the gap exactly: 8075 - 7890 - 3 = 182 characters, so the test string starts at offset
  // 8075. Its own 3 head bytes end at 8078, and the full record would end at 4 + 8224 = 8228,
  // which leaves the 150 bytes.
  table.AddString(std::u16string(8075 - used - 3, u'z'));
  const std::u16string text = std::u16string(100, u'q') + Cyrillic(100);
  table.AddString(text);
  const TWritten w = WriteAndReadBack(table);
  const auto records = Records(w.Bytes);
  ASSERT_GE(records.size(), 3u);
  // The count covers the whole string, both segments together, not just the part in this record.
  EXPECT_EQ(Word(w.Bytes, 8075), 200);      // the test string's count
  EXPECT_EQ(w.Bytes[8077], 0x00);           // first segment 8-bit
  // The 50 bytes still free could hold 25 wide characters, but a segment has a single width, so
  // the record closes early at 8078 + 100 = 8178.
  EXPECT_EQ(records[0].second, 8178u - 4);  // the record ends after the 100 ASCII characters
  EXPECT_EQ(w.Bytes[records[1].first + 4], 0x01);
  // One flag byte, then 100 characters of 2 bytes.
  EXPECT_EQ(records[1].second, 1u + 200);
  TSST reread;
  reread.LoadFromRecord(*w.Sst);
  EXPECT_EQ(reread.GetEntryText(reread.LoadedEntry(reread.LoadedCount() - 1)), text);
}

TEST(SST, ExtSstPointsAtTheStrings) {
  // Covers no strings, a single one, and two sizes that give different bucket sizes.
  for (const size_t count : {0, 1, 1000, 2000}) {
    SCOPED_TRACE(count);
    TSST table;
    // Alternating 8-bit and 16-bit strings give the entries uneven byte lengths, so an offset
    // worked out from character counts would miss.
    for (size_t i = 0; i < count; ++i) table.AddString(Utf8ToUtf16((i % 2 ? "строка " : "s") + std::to_string(i)));
    TMemoryRecordOutput out;
    out.WriteBytes("pad!", 4);  // offsets are absolute stream positions
    table.WriteTo(out);
    const TBytes& bytes = out.Bytes;
    const size_t extAt = 4 + static_cast<size_t>(table.SSTSize());
    ASSERT_EQ(Word(bytes, extAt), RecordId::ExtSst);
    const size_t perBucket = Word(bytes, extAt + 4);
    // The EXTSST body is a 2-byte bucket size followed by 8 bytes per bucket.
    const size_t buckets = (Word(bytes, extAt + 2) - 2) / 8;
    EXPECT_EQ(static_cast<int64_t>(6 + 8 * buckets), table.ExtSSTSize());
    if (count == 0) {
      // With no strings the SST is just its two zero counts, and EXTSST holds only the bucket
      // size, 8, with no buckets.
      EXPECT_EQ(TBytes(bytes.begin() + 4, bytes.end()),
                (TBytes{0xFC, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 2, 0, 8, 0}));
    }
    if (count == 1000 || count == 2000) {
      // 1000 / 128 + 1 = 8 and 2000 / 128 + 1 = 16; either way the strings divide into 125
      // buckets.
      EXPECT_EQ(perBucket, count / 128 + 1);
      EXPECT_EQ(buckets, 125u);
    }
    // The 4 padding bytes are cut off so that the walk starts on a record header; the comparison
    // below adds them back.
    const auto records = Records(TBytes(bytes.begin() + 4, bytes.end()));
    for (size_t b = 0; b < buckets; ++b) {
      const size_t streamOffset = DWord(bytes, extAt + 6 + 8 * b);
      const size_t recordOffset = Word(bytes, extAt + 10 + 8 * b);
      // A bucket points at its first string, which is entry b * perBucket.
      const std::u16string expected = table.GetEntryText(table.EntryAt(b * perBucket));
      // Stops before the reads below can run past the buffer on a bad offset.
      ASSERT_LT(streamOffset + 3, bytes.size());
      EXPECT_EQ(Word(bytes, streamOffset), expected.size());
      // The record offset counts from the header of the record holding the string.
      const size_t recordStart = streamOffset - recordOffset;
      EXPECT_TRUE(
          std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.first + 4 == recordStart; }));
      // The byte after the length and flag is the first character's low byte in both widths, since
      // wide characters are stored little-endian.
      EXPECT_EQ(bytes[streamOffset + 3], expected[0] & 0xFF);
    }
  }
}

TEST(SST, DuplicatesFromTheFileStayAndTheFirstIsReused) {
  // Two references and two unique strings are declared, and both strings are "hi".
  const TBytes body = Concat({TBytes{2, 0, 0, 0, 2, 0, 0, 0}, TBytes{2, 0, 0, 'h', 'i'}, TBytes{2, 0, 0, 'h', 'i'}});
  TSSTRecord record(RecordId::Sst, body);
  TSST table;
  table.LoadFromRecord(record);
  EXPECT_EQ(table.Count(), 2u);
  const auto entry = table.AddString(u"hi");
  EXPECT_EQ(entry, table.EntryAt(0));
  EXPECT_EQ(table.UseCount(table.EntryAt(0)), 1u);
  // Loading gives entries no references; only the AddString above counted one, on the first entry.
  // Purge therefore drops the second.
  EXPECT_EQ(table.UseCount(table.EntryAt(1)), 0u);
  table.Purge();
  EXPECT_EQ(table.Count(), 1u);
}

TEST(SST, ReferenceCountsAndPurge) {
  TSST table;
  TLabelSSTRecord cell(0, 0, 15, table);
  // Each SetValue gives up the reference to the previous text, so setting the same text three
  // times leaves a count of 1.
  for (int i = 0; i < 3; ++i) cell.SetValue(TVariant::FromText("новый"));
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.UseCount(cell.EntryOffset()), 1u);
  EXPECT_EQ(cell.GetValue().ToWide(), u"новый");
  {
    // A clone holds a reference of its own and gives it back when it is destroyed at the end of
    // this block.
    auto copy = cell.Clone();
    EXPECT_EQ(table.UseCount(cell.EntryOffset()), 2u);
  }
  EXPECT_EQ(table.UseCount(cell.EntryOffset()), 1u);
  TLabelSSTRecord other(1, 0, 15, table);
  other.SetValue(TVariant::FromText("old"));
  // Replacing "old" takes its count to zero, but the entry stays in the table until Purge, hence
  // the count of 2 below.
  other.SetValue(TVariant::FromText("новый"));
  EXPECT_EQ(table.Count(), 2u);
  table.Purge();
  EXPECT_EQ(table.Count(), 1u);
  const TWritten w = WriteAndReadBack(table);
  EXPECT_EQ(DWord(w.Bytes, 4), 2u);  // only the remaining references
  EXPECT_EQ(DWord(w.Bytes, 8), 1u);
  TMemoryRecordOutput out;
  other.WriteTo(out);
  // The index follows the 4-byte header and the row, column and format words, so it sits at offset
  // 10.
  EXPECT_EQ(DWord(out.Bytes, 10), 0u);  // its index in the written table
}

TEST(SST, UseCountsAbove65535DoNotWrap) {
  TSST table;
  const auto entry = table.AddString(u"н/д");
  // AddString already counted one reference, so the count climbs to 70001, beyond 16 bits. The
  // releases bring it down to 4465, which is not zero, so Purge must keep the entry.
  for (int i = 0; i < 70000; ++i) table.AddRef(entry);
  for (int i = 0; i < 65536; ++i) table.Release(entry);
  table.Purge();
  ASSERT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.UseCount(entry), 70001u - 65536u);
}

// The arena is sized from the SST record read: strings set afterwards move it
// to larger blocks, and what was read and set before stays as it was.
TEST(SST, StringsAddedBeyondTheLoadedTableKeepEveryEntry) {
  const TBytes body =
      Concat({TBytes{2, 0, 0, 0, 2, 0, 0, 0}, TBytes{2, 0, 0, 'h', 'i'}, TBytes{3, 0, 0, 'y', 'e', 's'}});
  TSSTRecord record(RecordId::Sst, body);
  TSST table;
  table.LoadFromRecord(record);
  // Holds offsets into the arena rather than pointers, so they must still find their entries after
  // the arena has moved.
  std::map<std::u16string, TSST::TEntryOffset> added;
  for (size_t i = 0; i < 3000; ++i) {
    const std::u16string text = Utf8ToUtf16("значение " + std::to_string(i));
    added[text] = table.AddString(text);
  }
  EXPECT_EQ(table.GetEntryText(table.LoadedEntry(0)), u"hi");
  EXPECT_EQ(table.GetEntryText(table.LoadedEntry(1)), u"yes");
  for (const auto& [text, entry] : added) {
    EXPECT_EQ(table.GetEntryText(entry), text);
    EXPECT_EQ(table.UseCount(entry), 1u);
  }
  const TWritten written = WriteAndReadBack(table);
  TSST back;
  back.LoadFromRecord(*written.Sst);
  EXPECT_EQ(Contents(back), Contents(table));
  // The 2 loaded strings are written along with the 3000 added ones although nothing refers to
  // them: writing does not purge.
  EXPECT_EQ(back.Count(), 3002u);
}

TEST(SST, BadCountsFail) {
  // The first case declares 3 strings and holds 2. The run count case asks for 9 runs of 4 bytes
  // with only 2 bytes left. The short body ends inside the 8 bytes of counts and gets a different
  // message from the others.
  const struct {
    const char* Case;
    TBytes Body;
    const char* Message;
  } cases[] = {
      {"unique count past the data", {0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 'a', 1, 0, 0, 'b'}, "Error reading record"},
      {"huge unique count", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "Error reading record"},
      {"run count past the end", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 9, 0, 'a', 0, 0}, "Error reading record"},
      {"short body", {0, 0, 0, 0, 1, 0}, "Error reading Excel records. File invalid"},
  };
  for (const auto& c : cases) {
    TSSTRecord record(RecordId::Sst, c.Body);
    TSST table;
    try {
      table.LoadFromRecord(record);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.Case;
    } catch (const EXlsRecordError& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.Case;
    }
  }
}

TEST(LabelSST, IndexOutsideTheTableFails) {
  TBytes body = {5, 0, 0, 0};
  for (int i = 0; i < 5; ++i) body.insert(body.end(), {1, 0, 0, static_cast<uint8_t>('a' + i)});
  // The total count goes in front of the unique count and strings built above.
  body.insert(body.begin(), {5, 0, 0, 0});
  TSSTRecord record(RecordId::Sst, body);
  TSST table;
  table.LoadFromRecord(record);
  // Row 0, column 0, format 15 and index 4, which is the last of the five strings.
  TLabelSSTRecord good(RecordId::LabelSst, {0, 0, 0, 0, 15, 0, 4, 0, 0, 0});
  good.BindToSST(table);
  EXPECT_EQ(good.GetValue().ToWide(), u"e");
  // Indexes are zero-based, so 5 is the first one outside a table of five. The failure has to come
  // from the binding, not from a later read of the value.
  TLabelSSTRecord bad(RecordId::LabelSst, {0, 0, 0, 0, 15, 0, 5, 0, 0, 0});
  try {
    bad.BindToSST(table);
    FAIL();
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Error reading Excel records. File invalid");
  }
}

// A fixture's real SST, spanning CONTINUE records, loaded and written again;
// python3-xlrd reads the rewritten table (in a minimal workbook stream) with
// the same strings as the original file.
TEST(SST, FixtureTableRewrittenReadsTheSameInXlrd) {
  const std::string fixture = "real/sst_continue_rich_comments.xls";
  TBaseRecordList records;
  ReadAllRecords(FixtureStream(fixture).Bytes, records);
  TSST table;
  int continued = 0;
  for (const auto& record : records)
    if (auto* sst = dynamic_cast<TSSTRecord*>(record.get())) {
      // Counts the chained CONTINUE records; the assertion below keeps the test from passing on a
      // fixture whose table fits in one record.
      for (const TBaseRecord* c = sst->Continuation(); c; c = c->Continuation()) ++continued;
      table.LoadFromRecord(*sst);
      break;
    }
  ASSERT_GT(continued, 0);
  ASSERT_GT(table.Count(), 100u);
  // Loaded entries start unreferenced; one reference each makes the written total match the number
  // of strings.
  for (size_t i = 0; i < table.LoadedCount(); ++i) table.AddRef(table.LoadedEntry(i));

  // Globals: BOF, BOUNDSHEET, SST, EXTSST, EOF; one empty worksheet.
  TMemoryRecordOutput sstBytes;
  TMemoryRecordOutput probe;
  // BOF for BIFF8 (0x0600); the second word tells workbook globals (0x0005) from a worksheet
  // (0x0010).
  const TBytes bofGlobals = Rec(0x0809, {0x00, 0x06, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const TBytes bofSheet = Rec(0x0809, {0x00, 0x06, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const TBytes codepage = Rec(0x0042, {0xB0, 0x04});
  // The header, a 4-byte sheet offset with 2 option bytes, the name's length and flag, and its one
  // character.
  const size_t boundSheetSize = 4 + 6 + 2 + 1;
  // BOUNDSHEET must hold the absolute offset of the sheet's BOF but is written before the table,
  // so the offset is computed up front and depends on StoredSize being exact. The last 4 bytes are
  // the EOF record that closes the globals.
  const size_t sheetAt =
      bofGlobals.size() + codepage.size() + boundSheetSize + static_cast<size_t>(table.StoredSize()) + 4;
  TBytes boundBody;
  PutDWord(boundBody, static_cast<uint32_t>(sheetAt));
  boundBody.insert(boundBody.end(), {0, 0, 1, 0, 'S'});
  TMemoryRecordOutput stream;
  stream.WriteBytes(bofGlobals.data(), bofGlobals.size());
  stream.WriteBytes(codepage.data(), codepage.size());
  const TBytes bound = Rec(0x0085, boundBody);
  stream.WriteBytes(bound.data(), bound.size());
  table.WriteTo(stream);
  const TBytes tail = Concat({Rec(0x000A, {}), bofSheet, Rec(0x0200, TBytes(14)), Rec(0x000A, {})});
  stream.WriteBytes(tail.data(), tail.size());
  // The tail begins with the globals' EOF, whose 4 bytes sheetAt already includes.
  ASSERT_EQ(stream.Bytes.size(), sheetAt + tail.size() - 4);

  const std::string rebuilt = ::testing::TempDir() + "sst_rebuilt.bin";
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Python opens it.
  std::ofstream(rebuilt, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.Bytes.data()), static_cast<std::streamsize>(stream.Bytes.size()));
  const std::string script = ::testing::TempDir() + "sst_compare.py";
  // Compares sorted lists, so the order of the strings does not matter, and asks for more than 100
  // so that two empty tables cannot pass.
  std::ofstream(script) << "import sys, xlrd\n"
                           "a = xlrd.open_workbook(sys.argv[1], on_demand=True)._sharedstrings\n"
                           "b = xlrd.open_workbook(sys.argv[2], on_demand=True)._sharedstrings\n"
                           "print('same' if sorted(a) == sorted(b) and len(a) > 100 else 'differ %d %d' % "
                           "(len(a), len(b)))\n";
  // Standard error is merged in, so a Python traceback shows up in the failed comparison below.
  const std::string command = "/usr/bin/python3 " + script + " '" + std::string(NUV2XLS_FIXTURES_DIR) + "/" + fixture +
                              "' " + rebuilt + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  ASSERT_TRUE(got);
  EXPECT_STREQ(line, "same\n");
}

}  // namespace
}  // namespace nuv2xls::test

namespace nuv2xls::test {
namespace {

// UTF-8 text is stored as its UTF-16 form would be, whichever way it takes:
// Latin-1 stays 8-bit, Cyrillic goes 16-bit, and a text with other
// sequences (or broken ones) goes through UTF-16; equal texts meet.
TEST(SST, Utf8TextIsStoredAsItsUtf16Form) {
  // The list mixes pure ASCII, Latin-1 and Cyrillic, wide characters late in the text, the euro
  // sign, an invalid byte and a sequence cut short at the end.
  for (const std::string text : {"", "abc", "exactly8", "an ASCII text of some length", "sixteen bytes ok café", "café",
                                 "Значение 12", "a prefix of ASCII, then Ж", "цена €5", "bad \xff byte", "x\xd0"}) {
    SCOPED_TRACE(text);
    TSST viaUtf8, viaUtf16;
    const auto a = viaUtf8.AddText(text);
    const auto b = viaUtf16.AddString(Utf8ToUtf16(text));
    EXPECT_EQ(viaUtf8.EntrySize(a), viaUtf16.EntrySize(b));
    // Compares what follows the entry head, byte for byte, over the size just checked to be equal.
    EXPECT_EQ(std::memcmp(viaUtf8.EntryData(a) + TSST::HeadSize, viaUtf16.EntryData(b) + TSST::HeadSize,
                          viaUtf8.EntrySize(a) - TSST::HeadSize),
              0);
    // Adding the UTF-16 form to the table filled from UTF-8 must find the same entry, not create a
    // second one.
    EXPECT_EQ(viaUtf8.AddString(Utf8ToUtf16(text)), a);
    EXPECT_EQ(viaUtf8.Count(), 1u);
  }
}

}  // namespace
}  // namespace nuv2xls::test
