// Cutting streams into records, continuations, owned records, writing back.
#include "RecordTestUtil.h"

#include "xls/records/CellRecords.h"
#include "xls/records/FormulaRecords.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SheetRecords.h"

#include <gtest/gtest.h>

namespace nuv2xls::test {
namespace {

// The two version bytes come low byte first, giving 0x0600; a value of 0x0500 is refused in the
// failure cases below.
const TBytes Bof8 = Rec(0x0809, {0x00, 0x06, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const TBytes Eof = Rec(0x000A, {});
const TBytes FormulaBody = TBytes(22, 0);

// Returns an empty string when the stream reads without failure. Exceptions of other types pass
// through and fail the calling test.
std::string ReadFailure(const TBytes& stream) {
  TBaseRecordList records;
  try {
    ReadAllRecords(stream, records);
  } catch (const EXlsRecordError& e) {
    return e.what();
  }
  return "";
}

TEST(RecordReader, StrayBytesAfterLastRecordReadAsEof) {
  // A record header takes four bytes, so one to three stray bytes can never form one.
  for (size_t stray = 1; stray <= 3; ++stray) {
    TBytes stream = Concat({Bof8, Rec(0x0867, {1, 2, 3})});
    stream.insert(stream.end(), stray, 0xAB);
    TMemoryRecordInput input(stream);
    TLookAheadHeader header;
    // The reader works one header ahead: this call fetches the first, then each ReadNextRecord
    // builds the record announced in header and leaves the following header there. That is why the
    // checks on header below describe the record after the one just returned.
    ReadLookAheadHeader(input, header);
    auto bof = ReadNextRecord(input, header);
    auto unknown = ReadNextRecord(input, header);
    EXPECT_EQ(unknown->RecordId, 0x0867);
    EXPECT_EQ(header.Id, RecordId::Eof);
    EXPECT_EQ(header.Length, 0);
    // The end is flagged while the EOF record is still to be made. ReadAllRecords would stop at
    // this point, so the test makes the last call itself.
    EXPECT_TRUE(header.AtStreamEnd);
    auto eof = ReadNextRecord(input, header);
    EXPECT_NE(dynamic_cast<TEOFRecord*>(eof.get()), nullptr);
    EXPECT_EQ(eof->BodyLength(), 0);
  }
}

TEST(RecordReader, ThreeContinueRecordsFormOneChain) {
  const TBytes stream =
      Concat({Rec(0x00EC, {1, 2, 3}), Rec(0x003C, {4, 5}), Rec(0x003C, {}), Rec(0x003C, {6, 7, 8, 9}), Eof});
  TBaseRecordList records;
  ReadAllRecords(stream, records);
  // The three continuations, the empty one included, hang from the first record and are not list
  // items; the second item is EOF.
  ASSERT_EQ(records.Count(), 2u);
  const TBaseRecord& drawing = *records[0];
  int chain = 0;
  for (const TBaseRecord* c = drawing.Continuation(); c; c = c->Continuation()) ++chain;
  EXPECT_EQ(chain, 3);
  // Four headers of 4 bytes plus bodies of 3, 2, 0 and 4 bytes make 25, while the payload is the 9
  // body bytes alone.
  EXPECT_EQ(drawing.StoredSize(), 4 * 4 + 3 + 2 + 0 + 4);
  EXPECT_EQ(drawing.PayloadSize(), 9);
  EXPECT_EQ(records.StoredSize(), static_cast<int64_t>(stream.size()));
  EXPECT_EQ(WriteRecords(records), stream);

  auto copy = drawing.Clone();
  TMemoryRecordOutput out;
  copy->WriteTo(out);
  // Cloning takes the whole chain along; only the four bytes of the EOF record are missing from
  // the copy's output.
  EXPECT_EQ(out.Bytes, TBytes(stream.begin(), stream.end() - 4));
}

TEST(RecordReader, EmptyAndUnknownRecordsWrittenBackAsRead) {
  const TBytes stream = Concat({Bof8, Rec(0x0867, {9, 8, 7, 6, 5}), Rec(0x00E2, {}), Eof});
  TBaseRecordList records;
  ReadAllRecords(stream, records);
  ASSERT_EQ(records.Count(), 4u);
  EXPECT_EQ(records[2]->BodyLength(), 0);
  EXPECT_EQ(WriteRecords(records), stream);
}

TEST(RecordReader, DroppedKindsNeverWritten) {
  const TBytes stream =
      Concat({Bof8, Rec(0x020B, TBytes(16, 1)), Rec(0x00D7, TBytes(8, 2)), Rec(0x00FF, TBytes(10, 3)), Rec(0x003C, {1}),
              Rec(0x01C1, TBytes(8)), Rec(0x00ED, TBytes(6)), Rec(0x1060, TBytes(10)), Eof});
  TBaseRecordList records;
  ReadAllRecords(stream, records);
  // Dropped records must count as zero here as well as write nothing, or sizes computed ahead of
  // writing would disagree with the output. The CONTINUE goes with the 0x00FF record it follows.
  EXPECT_EQ(records.StoredSize(), static_cast<int64_t>(Bof8.size() + Eof.size()));
  EXPECT_EQ(WriteRecords(records), Concat({Bof8, Eof}));
}

TEST(RecordReader, FailuresCarryTheirMessages) {
  const struct {
    const char* Case;
    TBytes Stream;
    const char* Message;
  } cases[] = {
      {"filepass", Concat({Bof8, Rec(0x002F, {0, 0}), Eof}), "File is password protected"},
      {"string after number", Concat({Rec(0x0203, TBytes(14)), Rec(0x0207, {0, 0, 0}), Eof}),
       "Error reading Excel records. File invalid"},
      {"table after label", Concat({Rec(0x0204, TBytes(9)), Rec(0x0236, TBytes(16)), Eof}),
       "Error reading Excel records. File invalid"},
      {"array after number", Concat({Rec(0x0203, TBytes(14)), Rec(0x0221, TBytes(12)), Eof}),
       "Error reading Excel records. File invalid"},
      {"tooltip after note", Concat({Rec(0x001C, TBytes(8)), Rec(0x0800, TBytes(10)), Eof}),
       "Error reading Excel records. File invalid"},
      {"biff5 bof", Concat({Rec(0x0809, {0x00, 0x05, 0x10, 0x00}), Eof}),
       "Template file is saved with an invalid Excel version"},
      {"short row record", Concat({Rec(0x0208, {1, 0, 2}), Eof}), "Record with ID 0x208 is invalid"},
      {"short cell record", Concat({Rec(0x027E, {1, 0, 2, 0, 0, 0}), Eof}), "Record with ID 0x27e is invalid"},
      {"body past the stream", Concat({Bof8, Rec(0x0867, TBytes(20))}), ""},
  };
  for (const auto& c : cases) {
    TBytes stream = c.Stream;
    std::string expected = c.Message;
    // An empty message marks the truncated case. Its last body has 20 bytes, and removing 5 leaves
    // 15, so the reader still wants 5 when the stream ends.
    if (expected.empty()) {
      stream.resize(stream.size() - 5);  // cut into the last body
      expected = "End of stream reached with 5 bytes left to read";
    }
    EXPECT_EQ(ReadFailure(stream), expected) << c.Case;
  }
}

TEST(RecordReader, FormulaOwnsArrayAndLeavesString) {
  const TBytes stream =
      Concat({Rec(0x0006, FormulaBody), Rec(0x0221, TBytes(14, 5)), Rec(0x0207, {1, 0, 0, 'x'}), Eof});
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  auto first = ReadNextRecord(input, header);
  auto* formula = dynamic_cast<TFormulaRecord*>(first.get());
  ASSERT_NE(formula, nullptr);
  // The ARRAY record was read together with the formula, so the look-ahead header has already
  // moved past it to STRING.
  ASSERT_NE(formula->GetArray(), nullptr);
  EXPECT_EQ(formula->GetArray()->RecordId, RecordId::Array);
  EXPECT_EQ(header.Id, RecordId::String);
  auto string = ReadNextRecord(input, header);
  EXPECT_EQ(string->RecordId, RecordId::String);
  EXPECT_EQ(string->StoredSize(), 0);  // formulas write their own STRING records
  // Header and body of the formula (26) plus those of its array (18) make 44; the STRING record
  // adds nothing.
  EXPECT_EQ(formula->StoredSize(), 4 + 22 + 4 + 14);
}

TEST(RecordReader, TableAfterContinueIsARecordOfItsOwn) {
  const TBytes stream = Concat({Rec(0x0006, FormulaBody), Rec(0x003C, {1, 2}), Rec(0x0236, TBytes(16)), Eof});
  TBaseRecordList records;
  ReadAllRecords(stream, records);
  // The CONTINUE joins the formula's chain, but it also separates the formula from the TABLE
  // record, which therefore becomes an item of its own: formula, table, EOF.
  ASSERT_EQ(records.Count(), 3u);
  auto* formula = dynamic_cast<TFormulaRecord*>(records[0]);
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(formula->GetTable(), nullptr);
  EXPECT_EQ(records[1]->RecordId, RecordId::Table);
  TBytes expected = stream;
  // Index 18 is byte 14 of the body after the four header bytes; all other bytes must come back
  // unchanged.
  expected[4 + 14] |= 0x02;  // the formula is marked for calculation on load
  EXPECT_EQ(WriteRecords(records), expected);
}

TEST(RecordReader, HyperlinkOwnsItsToolTip) {
  const TBytes stream = Concat({Rec(0x01B8, TBytes(32, 1)), Rec(0x0800, TBytes(12, 2)), Eof});
  TBaseRecordList records;
  ReadAllRecords(stream, records);
  // The tooltip is held by the link and written right after it, so the list has just the link and
  // EOF. The same record after a NOTE is a failure, as the cases above show.
  ASSERT_EQ(records.Count(), 2u);
  auto* link = dynamic_cast<THLinkRecord*>(records[0]);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->GetScreenTip(), nullptr);
  EXPECT_EQ(records.StoredSize(), static_cast<int64_t>(stream.size()));
  EXPECT_EQ(WriteRecords(records), stream);
  // Copying the list must copy the tooltips the links own, too.
  TBaseRecordList copies;
  copies.CopyFrom(records);
  EXPECT_EQ(WriteRecords(copies), stream);
}

TEST(RecordReader, EveryTruncationFailsCleanly) {
  // A small real stream cut at every length either reads or fails with a
  // record-layer message; the sanitizers watch for reads outside buffers.
  const TBytes& full = FixtureStream("real/comments_simple.xls").Bytes;
  // Lengths start at an empty stream and go up by 7, so the cuts shift against the four-byte
  // headers and land in headers as well as bodies.
  for (size_t length = 0; length < full.size(); length += 7) {
    TBytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    TBaseRecordList records;
    try {
      ReadAllRecords(cut, records);
      // A cut that happens to read must still give a list whose computed size matches what it
      // writes.
      EXPECT_EQ(records.StoredSize(), static_cast<int64_t>(WriteRecords(records).size()));
    } catch (const EXlsRecordError&) {}
  }
}

}  // namespace
}  // namespace nuv2xls::test
