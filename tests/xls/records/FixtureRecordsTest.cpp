// Every fixture's workbook stream read into records and written back gives
// the same bytes, less the record kinds the record layer drops.
#include "RecordTestUtil.h"

#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

#include <set>

namespace nuv2xls::test {
namespace {

// Identifiers that are read but never written: the dropped index records, and
// STRING (a formula writes its own).
const std::set<uint16_t> NotWritten = {0x00D7, 0x00ED, 0x00FF, 0x01C1, 0x020B, 0x1060, 0x0207};

uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// An independent walk over the raw stream: the records up to the stream's end
// (or a zero identifier) without the kinds above and their CONTINUE records.
TBytes ExpectedRewrite(const TBytes& stream) {
  TBytes out;
  bool keep = true;
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const uint16_t id = Word(stream, pos);
    const size_t length = Word(stream, pos + 2);
    if (id == 0) break;
    if (id != 0x003C) keep = NotWritten.count(id) == 0;
    if (keep) {
      out.insert(out.end(), stream.begin() + pos, stream.begin() + pos + 4 + length);
      if (id == 0x0208 && length >= 10)  // the reserved word of ROW is cleared on reading
        out[out.size() - length + 8] = out[out.size() - length + 9] = 0;
      if ((id == 0x0006 || id == 0x0406) && length >= 16)  // formulas are written marked for calculation on load
        out[out.size() - length + 14] |= 0x02;
    }
    pos += 4 + length;
  }
  return out;
}

class FixtureRecords : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureRecords, WorkbookStreamWrittenBackAsRead) {
  TBytes bytes;
  if (!ExtractWorkbookStream(GetParam(), bytes)) GTEST_SKIP() << "no workbook stream an independent reader extracts";
  TBaseRecordList records;
  if (GetParam().find("encrypted_") != std::string::npos) {
    try {
      ReadAllRecords(bytes, records);
      ADD_FAILURE() << "encrypted stream read";
    } catch (const EXlsRecordError& e) {
      EXPECT_STREQ(e.what(), "File is password protected");
    }
    return;
  }
  if (RefusedByTheReader(GetParam())) {
    EXPECT_THROW(ReadAllRecords(bytes, records), EXlsRecordError);
    return;
  }
  ASSERT_NO_THROW(ReadAllRecords(bytes, records));
  const TBytes written = WriteRecords(records);
  EXPECT_EQ(records.StoredSize(), static_cast<int64_t>(written.size()));
  const TBytes expected = ExpectedRewrite(bytes);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

INSTANTIATE_TEST_SUITE_P(All, FixtureRecords, ::testing::ValuesIn(FixtureFileNames()),
                         [](const auto& info) { return FixtureTestName(info.index, info.param); });

}  // namespace
}  // namespace nuv2xls::test
