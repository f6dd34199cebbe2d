// External references: SUPBOOK with its EXTERNNAME records, the EXTERNSHEET
// table read through CONTINUE records and rebuilt in chunks of 1,370 entries.
#include "NameFixtureUtil.h"

#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace nuv2xls::test {
namespace {

// Low byte first; both at and at + 1 must lie inside the bytes.
uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// A book that counts as the workbook itself: the sheet count, then the marker word 0x0401, stored
// as 01 04.
std::unique_ptr<TSupBookRecord> OwnBook(uint16_t sheets) {
  TBytes body;
  PutWord(body, sheets);
  PutWord(body, 0x0401);
  return std::make_unique<TSupBookRecord>(0x01AE, body);
}

// A book with one sheet and the one-character name "b": name length 1, a zero flag byte for 8-bit
// characters, then the letter.
std::unique_ptr<TSupBookRecord> OtherBook() {
  return std::make_unique<TSupBookRecord>(0x01AE, TBytes{1, 0, 1, 0, 0, 'b'});
}

TEST(References, OwnBookAndSheetOfRef) {
  TReferences refs;
  EXPECT_EQ(refs.OwnBookIndex, -1);
  refs.AddBook(OtherBook());
  refs.AddBook(std::make_unique<TSupBookRecord>(0x01AE, TBytes{1, 0, 0x01, 0x3A}));  // add-in functions
  EXPECT_TRUE(refs.Books.BookAt(1)->IsAddInFunctions());
  // Neither the external book nor the add-in book may be taken for the workbook's own.
  EXPECT_EQ(refs.OwnBookIndex, -1);
  refs.AddBook(OwnBook(3));
  refs.AddBook(OwnBook(3));  // the last one wins
  EXPECT_EQ(refs.OwnBookIndex, 3);
  // Each reference is book, first sheet, last sheet. Only the first yields a sheet: it names the
  // own book and the same sheet twice. The others fail one condition each: book 2 has the own form
  // but is not the last such book, 0 to 1 is a range, book 0 is external, and 0xFFFE names no real
  // sheet.
  refs.AddSheetRef({3, 2, 2});
  refs.AddSheetRef({2, 2, 2});
  refs.AddSheetRef({3, 0, 1});
  refs.AddSheetRef({0, 0, 0});
  refs.AddSheetRef({3, 0xFFFE, 0xFFFE});
  EXPECT_EQ(refs.SheetOfRef(0), 2);
  EXPECT_EQ(refs.SheetOfRef(1), -1);
  EXPECT_EQ(refs.SheetOfRef(2), -1);
  EXPECT_EQ(refs.SheetOfRef(3), -1);
  EXPECT_EQ(refs.SheetOfRef(4), -1);
  EXPECT_EQ(FailureMessage([&] { refs.SheetOfRef(5); }),
            "The index \"5\" of the property \"Sheet Reference\" is not in the range 0-4");
  refs.Clear();
  EXPECT_EQ(refs.OwnBookIndex, -1);
  EXPECT_EQ(refs.Books.Count(), 0u);
  // The upper bound is the count less one, so an empty table gives -1 and the text reads "0--1".
  EXPECT_EQ(FailureMessage([&] { refs.SheetOfRef(0); }),
            "The index \"0\" of the property \"Sheet Reference\" is not in the range 0--1");
}

TEST(References, ExternNamesBelongToTheLastBook) {
  TReferences refs;
  EXPECT_EQ(FailureMessage([&] {
              refs.AddExternName(std::make_unique<TExternNameRecord>(0x0023, TBytes{1, 2}));
            }),
            RecordMessages::FileInvalid);
  refs.AddBook(OwnBook(1));
  refs.AddBook(OtherBook());
  refs.AddExternName(std::make_unique<TExternNameRecord>(0x0023, TBytes{1, 2, 3}));
  refs.AddExternName(std::make_unique<TExternNameRecord>(0x0223, TBytes{4}));
  EXPECT_EQ(refs.Books.BookAt(0)->ExternNames.Count(), 0u);
  EXPECT_EQ(refs.Books.BookAt(1)->ExternNames.Count(), 2u);
  // The book's own record takes 10 bytes, its names 4 + 3 and 4 + 1, 22 in all. The payload leaves
  // out the three headers and comes to 10.
  EXPECT_EQ(refs.Books.BookAt(1)->StoredSize(), 10 + 7 + 5);
  EXPECT_EQ(refs.Books.BookAt(1)->PayloadSize(), 6 + 3 + 1);

  TMemoryRecordOutput out;
  refs.WriteTo(out);
  // Each book is followed directly by its names, since on reading a name belongs to the last book
  // met. The EXTERNSHEET record is written even without entries, with a count of zero.
  const TBytes expected = Concat({Rec(0x01AE, {1, 0, 0x01, 0x04}), Rec(0x01AE, {1, 0, 1, 0, 0, 'b'}),
                                  Rec(0x0023, {1, 2, 3}), Rec(0x0223, {4}), Rec(0x0017, {0, 0})});
  EXPECT_EQ(out.Bytes, expected);
  EXPECT_EQ(refs.StoredSize(), static_cast<int64_t>(expected.size()));

  // A clone brings its own copies of the names, or its size would fall short.
  auto copy = refs.Books.BookAt(1)->Clone();
  EXPECT_EQ(static_cast<TSupBookRecord&>(*copy).ExternNames.Count(), 2u);
  EXPECT_EQ(copy->StoredSize(), refs.Books.BookAt(1)->StoredSize());
}

TBytes ExternSheetStream(size_t count, size_t firstBodyEntries) {
  // The entries split over CONTINUE records at arbitrary byte positions.
  TBytes table;
  PutWord(table, static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    // First and last sheet differ and change with each entry, so a reader that slips by a byte or
    // an entry gets wrong values.
    PutWord(table, static_cast<uint16_t>(i % 3));
    PutWord(table, static_cast<uint16_t>(i));
    PutWord(table, static_cast<uint16_t>(i + 1));
  }
  // One byte past a whole entry, so that the entry is split. With 700 entries the cut is at 2 +
  // 4200 + 1 = 4203, just after the first byte of entry 700.
  size_t cut = 2 + firstBodyEntries * 6 + 1;
  if (cut > table.size()) cut = table.size();
  TBytes stream = Rec(0x0017, TBytes(table.begin(), table.begin() + cut));
  // 1001 leaves a remainder of 5 when divided by 6, so the later cuts move through the entry and
  // split it at different bytes.
  for (size_t at = cut; at < table.size(); at += 1001)
    stream =
        Concat({stream, Rec(0x003C, TBytes(table.begin() + at, table.begin() + std::min(at + 1001, table.size())))});
  return stream;
}

TEST(References, ExternSheetReadThroughContinueRecords) {
  TBaseRecordList records;
  ReadAllRecords(ExternSheetStream(2500, 700), records);
  ASSERT_EQ(records.Count(), 1u);
  TReferences refs;
  refs.LoadSheetRefs(*records.ItemAs<TExternSheetRecord>(0));
  ASSERT_EQ(refs.SheetRefs.Count(), 2500u);
  // Entry 700 is the one split by the end of the first record and 701 the one after it; the others
  // check the start, the middle and the last entry.
  for (size_t i : {size_t(0), size_t(700), size_t(701), size_t(1500), size_t(2499)}) {
    EXPECT_EQ(refs.SheetRefs[i]->BookIndex, i % 3);
    EXPECT_EQ(refs.SheetRefs[i]->SheetFrom, i);
    EXPECT_EQ(refs.SheetRefs[i]->SheetTo, i + 1);
  }
}

TEST(References, ExternSheetCountBeyondTheData) {
  // 12 entries announced, 1 in the record and 2 in its continuation.
  TBaseRecordList records;
  // Twelve entries need 72 bytes after the count, but the two bodies hold only 18.
  ReadAllRecords(Concat({Rec(0x0017, {12, 0, 0, 0, 1, 0, 1, 0}), Rec(0x003C, TBytes(12, 0))}), records);
  TReferences refs;
  // Put in beforehand to show that a failed load leaves the existing references alone.
  refs.AddSheetRef({0, 0, 0});
  EXPECT_EQ(FailureMessage([&] { refs.LoadSheetRefs(*records.ItemAs<TExternSheetRecord>(0)); }),
            RecordMessages::ErrorReadingRecord);
  EXPECT_EQ(refs.SheetRefs.Count(), 1u);

  // Here not even the count word can be read.
  TExternSheetRecord empty(0x0017, {});
  EXPECT_EQ(FailureMessage([&] { refs.LoadSheetRefs(empty); }), RecordMessages::ErrorReadingRecord);
}

TEST(References, ExternSheetWrittenInChunksOf1370) {
  // Sizes around one and two full chunks, where an extra or missing CONTINUE would show. A full
  // chunk is 1370 * 6 = 8220 bytes, to which the first record adds two for the count.
  for (size_t count :
       {size_t(0), size_t(1), size_t(1370), size_t(1371), size_t(2000), size_t(2740), size_t(2741), size_t(5000)}) {
    SCOPED_TRACE(count);
    TReferences refs;
    for (size_t i = 0; i < count; ++i)
      refs.AddSheetRef({static_cast<uint16_t>(i & 1), static_cast<uint16_t>(i), static_cast<uint16_t>(i)});
    TMemoryRecordOutput out;
    refs.WriteTo(out);
    EXPECT_EQ(refs.StoredSize(), static_cast<int64_t>(out.Bytes.size()));

    // Record by record: EXTERNSHEET with the count, then CONTINUE records.
    size_t pos = 0, entries = 0, pieces = 0;
    while (pos < out.Bytes.size()) {
      const uint16_t id = Word(out.Bytes, pos);
      const size_t length = Word(out.Bytes, pos + 2);
      EXPECT_EQ(id, pieces == 0 ? 0x0017 : 0x003C);
      const size_t held = (length - (pieces == 0 ? 2 : 0)) / 6;
      const size_t left = count - entries;
      // Every record is filled before the next begins; only the last may hold fewer.
      EXPECT_EQ(held, left < 1370 ? left : 1370);
      entries += held;
      pos += 4 + length;
      ++pieces;
    }
    EXPECT_EQ(entries, count);
    // Rounds up: 1370 entries give 8219 / 8220 + 1 = 1 and 1371 give 8225 / 8220 + 1 = 2. Zero is
    // handled apart, because the unsigned subtraction would wrap around.
    EXPECT_EQ(pieces, count == 0 ? 1 : (count * 6 - 1) / 8220 + 1);

    // Read back through the record reader.
    TBaseRecordList records;
    ReadAllRecords(out.Bytes, records);
    ASSERT_EQ(records.Count(), 1u);
    TReferences again;
    again.LoadSheetRefs(*records.ItemAs<TExternSheetRecord>(0));
    ASSERT_EQ(again.SheetRefs.Count(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(again.SheetRefs[i]->SheetFrom, static_cast<uint16_t>(i));
  }
}

TEST(References, TwoThousandEntries) {
  TReferences refs;
  for (int i = 0; i < 2000; ++i) refs.AddSheetRef({0, 1, 1});
  TMemoryRecordOutput out;
  refs.WriteTo(out);
  // The first record holds 1370 entries in 8222 bytes; the remaining 630 take 3780 in a CONTINUE.
  ASSERT_EQ(out.Bytes.size(), 4u + 8222 + 4 + 3780);
  EXPECT_EQ(Word(out.Bytes, 0), 0x0017);
  EXPECT_EQ(Word(out.Bytes, 2), 8222);
  EXPECT_EQ(Word(out.Bytes, 4), 2000);
  EXPECT_EQ(Word(out.Bytes, 4 + 8222), 0x003C);
  EXPECT_EQ(Word(out.Bytes, 4 + 8222 + 2), 3780);
}

TEST(References, FixtureReferencesWrittenBackAsRead) {
  // Where a fixture's EXTERNSHEET fits in one record, the rebuilt
  // references are the records it was read from, byte for byte.
  int compared = 0;
  for (const char* name :
       {"real/names_demo_local_3d_builtin.xls", "real/names_cyrillic_113.xls", "real/names_local_25_comments.xls",
        "real/names_766_sheets_29_large.xls", "real/large_mulblank_65k_vba.xls", "real/sst_continue_rich_comments.xls",
        "real/formulas_stress_mac2011_pivot.xls", "real/cyrillic_numfmt_vba.xls", "templates/Сутки_d1.xls",
        "templates/Смена_h12_s8.xls", "templates/Час_h1.xls", "real/comments_simple.xls"}) {
    SCOPED_TRACE(name);
    const auto globals = LoadFixtureGlobals(WorkbookStream(name));
    // Fixtures without references have nothing to compare, and a continued table may have been
    // split at other places than the writer's.
    if (globals->ReferenceBytes.empty() || globals->ExternSheetContinued) continue;
    TMemoryRecordOutput out;
    globals->References.WriteTo(out);
    EXPECT_EQ(out.Bytes, globals->ReferenceBytes);
    EXPECT_EQ(globals->References.StoredSize(), static_cast<int64_t>(out.Bytes.size()));
    ++compared;
  }
  // At most one of the twelve fixtures may be skipped, so the loop cannot pass by comparing
  // nothing.
  EXPECT_GE(compared, 11);
}

}  // namespace
}  // namespace nuv2xls::test
