// Every fixture's workbook stream read into records and written back gives
// the same bytes, less the record kinds the record layer drops.
#include "RecordTestUtil.h"

#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

#include <set>

namespace nuv2xls::test {
namespace {

// Identifiers that are read but never written: the dropped index and cache
// records, and STRING (a formula writes its own).
const std::set<uint16_t> NotWritten = {0x0059, 0x005A, 0x00D7, 0x00ED, 0x00FF, 0x01C1, 0x020B, 0x1060, 0x0207};

uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// An independent walk over the raw stream: the records up to the stream's end
// (or a zero identifier) without the kinds above and their CONTINUE records.
TBytes ExpectedRewrite(const TBytes& stream)
{
    TBytes out;
    bool keep = true;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        const uint16_t id = Word(stream, pos);
        const size_t length = Word(stream, pos + 2);
        if (id == 0)
            break;
        if (id != 0x003C)
            keep = NotWritten.count(id) == 0;
        if (keep) {
            out.insert(out.end(), stream.begin() + pos, stream.begin() + pos + 4 + length);
            // Formulas are written marked for calculation on load.
            if (id == 0x0006 && length >= 16)
                out[out.size() - length + 14] |= 0x02;
            if (id == 0x0208 && length >= 10) // the reserved word of ROW is cleared on reading
                out[out.size() - length + 8] = out[out.size() - length + 9] = 0;
        }
        pos += 4 + length;
    }
    return out;
}

TEST(FixtureRecords, EveryWorkbookStreamWrittenBackAsRead)
{
    const auto& streams = FixtureWorkbookStreams();
    ASSERT_GE(streams.size(), 30u);
    int roundTripped = 0;
    for (const auto& fixture : streams) {
        SCOPED_TRACE(fixture.Name);
        TBaseRecordList records;
        if (fixture.Name.find("encrypted_") != std::string::npos) {
            try {
                ReadAllRecords(fixture.Bytes, records);
                ADD_FAILURE() << "encrypted stream read";
            } catch (const EXlsRecordError& e) {
                EXPECT_STREQ(e.what(), "File is password protected");
            }
            continue;
        }
        ASSERT_NO_THROW(ReadAllRecords(fixture.Bytes, records));
        const TBytes written = WriteRecords(records);
        EXPECT_EQ(records.StoredSize(), static_cast<int64_t>(written.size()));
        const TBytes expected = ExpectedRewrite(fixture.Bytes);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
        ++roundTripped;
    }
    EXPECT_GE(roundTripped, 30);
}

} // namespace
} // namespace nuv2xls::test
