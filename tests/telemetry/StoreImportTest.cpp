/*
 * Checks the store tool's create, import, show and demo commands from outside: the tests run the
 * program, then look at its exit code, its text or the rows it left, which they count over a
 * read-only SQLite connection of their own. The import tests start from a fixture store built anew
 * for each test, the demo tests from a store the tool fills itself. The last test reads such a
 * demo store through the telemetry link, which learns the file from the NUV2XLS_TELEMETRY
 * environment variable, so the variable has to be set before rlkConnect.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "StoreFixture.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls::test {
namespace {

// Returns the first column of the first row. An open that fails shows up as a failed prepare, so
// -1 covers that, a bad statement and a result without rows; SQL NULL reads as 0.
int64_t CountRows(const std::string& store, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

class TStoreImportTest : public ::testing::Test {
 protected:
  // A failed ASSERT in BuildFixtureStore makes gtest skip the test body, so no test runs on a
  // half-built store.
  void SetUp() override { BuildFixtureStore(store_); }
  TTempFolder folder_;
  // Initialised from folder_, which must therefore stay declared above it.
  std::string store_ = folder_.File("import.db");
};

TEST_F(TStoreImportTest, BadRowsNameFileAndLineAndImportNothing) {
  struct {
    const char* kind;
    const char* file;
    const char* message;  // after "<file>:"
  } cases[] = {
      {"points", "points_wrong_columns.csv", "3: expected 5 fields as in the header, found 4"},
      {"points", "points_unknown_column.csv", "1: unknown column \"title\""},
      {"points", "points_bad_kind.csv", "3: \"kind\" must be TC, TT or TI, not XX"},
      {"points", "points_not_utf8.csv", "3: the text is not UTF-8"},
      {"values", "values_bad_number.csv", "3: \"value\" is not a number: много"},
      {"archives", "archives_out_of_order.csv", "4: time 02.02.2024 10:01:00 is earlier than the previous row's"},
      {"archives", "archives_duplicate.csv", "3: duplicate time 02.02.2024 11:00:00 for this point and archive"},
      {"archives", "archives_existing_time.csv", "3: the store already holds a value at 01.02.2024 10:01:00"},
      {"archives", "archives_bad_time.csv", "3: \"time\" is not a time dd.mm.yyyy hh:nn:ss or Unix seconds"},
      {"events", "events_bad_type.csv", "3: \"type\" 0 is outside 1..65535"},
      {"events", "events_unclosed_quote.csv", "2: a quoted field is not closed"},
  };
  // Packs the state of the store into one number. With 2 points, 3 archive values, 4 events and a
  // value sum of 10.5 it is 2003014.5, read back as 2003014. The sum is there because a changed
  // value in an existing points row leaves all the counts alone.
  const char* counts =
      "SELECT (SELECT count(*) FROM points) * 1000000 + (SELECT count(*) FROM archive_values) * 1000 + "
      "(SELECT count(*) FROM events) + (SELECT sum(value) FROM points WHERE kind = 32769)";
  // Taken once for all cases: none of them may change the store, so the number has to hold to the
  // end of the loop.
  int64_t before = CountRows(store_, counts);
  for (const auto& c : cases) {
    std::string file = DataFile(std::string("bad/") + c.file);
    TToolResult r = RunStoreTool({"import", store_, c.kind, file});
    EXPECT_EQ(r.ExitCode, 1) << c.file;
    EXPECT_NE(r.Output.find(file + ":" + c.message), std::string::npos) << r.Output;
    EXPECT_EQ(CountRows(store_, counts), before) << c.file << ": rows before the bad one were kept";
  }
}

TEST_F(TStoreImportTest, LongNamesAreNotedAndKept) {
  std::string csv = folder_.File("long.csv");
  // 1 + 40 + 2 + 60 = 103 bytes but 102 characters, as Ж takes two bytes in UTF-8. This makes a
  // byte count and a character count tell apart.
  std::string name = "Z" + std::string(40, 'a') + std::string("Ж").append(60, 'b');
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before the tool opens it.
  std::ofstream(csv) << "kind,channel,rtu,point,name\nTT,4,4,4," << name << "\n";
  TToolResult r = RunStoreTool({"import", store_, "points", csv});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find(csv + ":2: note: the name is longer than 64 bytes"), std::string::npos) << r.Output;
  // length() of a text counts characters and would give 102; the cast to BLOB makes it count
  // bytes, as name.size() does.
  EXPECT_EQ(CountRows(store_, "SELECT length(CAST(name AS BLOB)) FROM points WHERE channel = 4"),
            static_cast<int64_t>(name.size()));
}

TEST_F(TStoreImportTest, CommandErrors) {
  EXPECT_EQ(RunStoreTool({"create", store_}).ExitCode, 1);  // exists already
  TToolResult r = RunStoreTool({"import", store_, "nonsense", DataFile("points.csv")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("unknown kind of CSV file: nonsense"), std::string::npos);
  r = RunStoreTool({"import", folder_.File("none.db"), "points", DataFile("points.csv")});
  EXPECT_EQ(r.ExitCode, 1);
  r = RunStoreTool({"import", store_, "points", folder_.File("none.csv")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("cannot read the file"), std::string::npos);
  // No command at all is a usage error with exit code 2, unlike a command that was understood and
  // then failed, which gives 1.
  EXPECT_EQ(RunStoreTool({}).ExitCode, 2);
}

TEST_F(TStoreImportTest, ShowListsTheStore) {
  TToolResult r = RunStoreTool({"show", store_});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("TT5:12:3  \"Напряжение шин 10 кВ\"  value 10.5"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("events: 49"), std::string::npos) << r.Output;
}

TEST(TDemoStoreTest, DemoCoversTheTemplateLinks) {
  TTempFolder folder;
  std::string store = folder.File("demo.db");
  // The demo fills one day with a value a minute, so each series below must hold 24 * 60 = 1440
  // rows.
  TToolResult r = RunStoreTool({"demo", store, "--day", "01.02.2024"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // Minute values over the day for every series link of the templates.
  for (const char* where : {"kind = 32769 AND channel = 5 AND rtu = 12 AND point = 3",
                            "kind = 32769 AND channel = 5 AND rtu = 12 AND point = 7",
                            "kind = 32769 AND channel = 1 AND rtu = 2 AND point = 3",
                            "kind = 32769 AND channel = 1 AND rtu = 2 AND point = 4",
                            "kind = 32769 AND channel = 2 AND rtu = 3 AND point = 1",
                            "kind = 32769 AND channel = 2 AND rtu = 3 AND point = 2",
                            "kind = 32770 AND channel = 1 AND rtu = 2 AND point = 10",
                            "kind = 32770 AND channel = 3 AND rtu = 4 AND point = 5"})
    EXPECT_EQ(
        CountRows(store, (std::string("SELECT count(*) FROM archive_values WHERE archive = 0 AND ") + where).c_str()),
        1440)
        << where;
  // These points need a current value as well: a point that is defined but has NULL there counts 0
  // and fails.
  for (const char* where : {"kind = 32768 AND channel = 5 AND rtu = 12 AND point = 7",
                            "kind = 32768 AND channel = 1 AND rtu = 1 AND point = 4",
                            "kind = 32769 AND channel = 5 AND rtu = 12 AND point = 3",
                            "kind = 32770 AND channel = 1 AND rtu = 2 AND point = 3"})
    EXPECT_EQ(
        CountRows(store, (std::string("SELECT count(*) FROM points WHERE value IS NOT NULL AND ") + where).c_str()), 1)
        << where;
  // to_string writes decimal, so 0x2000 is looked up, and shown on failure, as 8192.
  for (int type : {1, 2, 4, 8, 16, 32, 0x2000, 0x8000})
    EXPECT_GT(CountRows(store, ("SELECT count(*) FROM events WHERE type = " + std::to_string(type)).c_str()), 0)
        << type;
  EXPECT_GT(CountRows(store, "SELECT count(*) FROM events WHERE marker = 0xEEAAEE08"), 0);  // over the reserve channel
  EXPECT_GE(CountRows(store, "SELECT count(*) FROM points"), 24);
}

TEST(TDemoStoreTest, TemplateLinksReadValuesOverTheDay) {
  TTempFolder folder;
  std::string store = folder.File("demo.db");
  ASSERT_EQ(RunStoreTool({"demo", store, "--day", "01.02.2024"}).ExitCode, 0);
  setenv("NUV2XLS_TELEMETRY", store.c_str(), 1);
  auto link = CreateTelemetryLink();
  TLinkHandle h = link->rlkConnect(".", "demo", 0, 0, 0);
  ASSERT_NE(h, 0);
  // Times are converted by the link in both directions, so the test needs no time zone of its own:
  // step 5 adds 300 seconds and should read 00:05:00.
  const uint32_t dayStart = link->String2Utime("01.02.2024 00:00:00");
  struct TSeries {
    char Code;  // 'T' analog, 'I' accumulated, 'P' reading
    uint16_t Channel, Rtu, Point;
  } series[] = {{'T', 5, 12, 3}, {'T', 5, 12, 7}, {'T', 1, 2, 3},  {'T', 1, 2, 4},
                {'T', 2, 3, 1},  {'T', 2, 3, 2},  {'I', 1, 2, 10}, {'P', 3, 4, 5}};
  for (const auto& s : series)
    for (uint32_t step = 0; step < 24 * 60; step += 5) {  // every fifth minute of the day
      char text[kUtimeTextBufferSize] = {};
      link->Utime2Str(dayStart + step * 60, text);
      float v;
      if (s.Code == 'T') {
        v = link->rlkAnalog(h, s.Channel, s.Rtu, s.Point, text, 0);
      } else {
        TAccumRecord r;
        link->rlkAccumFull(h, s.Channel, s.Rtu, s.Point, &r, text);
        v = s.Code == 'I' ? r.Value2 : r.Value1;
      }
      // Real values lie below the sentinel that stands for no data. ASSERT ends the test at the
      // first gap; with EXPECT an empty store would report 8 * 288 = 2304 of them.
      ASSERT_LT(v, kNoDataSentinel) << s.Code << s.Channel << ":" << s.Rtu << ":" << s.Point << " at " << text;
    }
  // A null time asks for the current value instead of one from the archive.
  EXPECT_LT(link->rlkAnalog(h, 5, 12, 3, nullptr, 0), kNoDataSentinel);
  TAccumRecord r;
  EXPECT_EQ(link->rlkAccumFull(h, 1, 2, 3, &r, nullptr), 1);
  EXPECT_LT(r.Value1, kNoDataSentinel);
  EXPECT_LT(r.Value2, kNoDataSentinel);
  EXPECT_GE(link->rlkStatus(h, 5, 12, 7), 0);
  EXPECT_GE(link->rlkStatus(h, 1, 1, 4), 0);
  TRawEvent batch[kEventBatchCapacity];
  uint32_t cursor = 0;
  // 20 is the limit passed in, not the number of events of the day: a full batch shows there are
  // at least that many.
  EXPECT_EQ(link->rlkEventLog(h, "01.02.2024 00:00:00", "01.02.2024 23:59:59", 0xFFFF, batch, 20, &cursor), 20);
  unsetenv("NUV2XLS_TELEMETRY");
}

}  // namespace
}  // namespace nuv2xls::test
