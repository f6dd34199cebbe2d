// One report's reads against the real store: one snapshot, a store that
// cannot be read fails the batch with ETelemetryError naming the file and the
// cause, a replaced or removed file is noticed before the batch, and the
// reasons a connection fails.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LinkFixture.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryError.h"

namespace nuv2xls::test {
namespace {

namespace fs = std::filesystem;

// A second connection to a store, as a writer of the complex would hold it.
class TWriter {
 public:
  explicit TWriter(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~TWriter() { sqlite3_close(db_); }
  int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

// The message of the ETelemetryError that f throws, or "" when it throws none.
template <class F>
std::string TelemetryErrorOf(F f) {
  try {
    f();
  } catch (const ETelemetryError& e) {
    return e.what();
  }
  return "";
}

class TStoreReadsTest : public TLinkTest {
 protected:
  // A copy of the fixture store, connected; rollback journal, so that a
  // writer's lock keeps readers out also once stores use another journal mode.
  void Connect(const std::string& name = "copy.db") {
    path = folder.File(name);
    fs::copy_file(StorePath(), path, fs::copy_options::overwrite_existing);
    TWriter(path).Exec("PRAGMA journal_mode = DELETE");
    setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
    link = CreateTelemetryLink();
    handle = link->rlkConnect(".", "fixture", 0, 0, 0);
    ASSERT_NE(handle, 0) << link->ConnectError();
  }
  float Current() { return link->rlkAnalog(handle, 5, 12, 3, nullptr, 0); }
  // The current value read as one report reads it.
  float CurrentInReport() {
    link->BeginReportReads(handle);
    const float value = Current();
    link->EndReportReads(handle);
    return value;
  }
  std::string Prefix() const { return "Cannot read the telemetry store \"" + path + "\": "; }

  TTempFolder folder;
  std::string path;
  std::unique_ptr<TTelemetryLink> link;
  TLinkHandle handle = 0;
};

TEST_F(TStoreReadsTest, ReportReadsAreOneSnapshot) {
  Connect();
  ASSERT_EQ(TWriter(path).Exec("PRAGMA journal_mode = WAL"), SQLITE_OK);  // writers go on while a report reads
  TWriter writer(path);
  link->BeginReportReads(handle);
  EXPECT_FLOAT_EQ(Current(), 10.5f);
  ASSERT_EQ(writer.Exec("UPDATE points SET value = 99 WHERE kind = 32769 AND channel = 5 AND rtu = 12 AND point = 3"),
            SQLITE_OK);
  EXPECT_FLOAT_EQ(Current(), 10.5f);  // the report's snapshot
  link->EndReportReads(handle);
  EXPECT_FLOAT_EQ(Current(), 99.0f);
  EXPECT_FLOAT_EQ(CurrentInReport(), 99.0f);
}

TEST_F(TStoreReadsTest, WritersLockFailsTheReportAndLeavesCallsOutsideAsTheyWere) {
  Connect();
  TWriter writer(path);
  ASSERT_EQ(writer.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  EXPECT_EQ(TelemetryErrorOf([&] { link->BeginReportReads(handle); }),
            Prefix() + "locked by a writer (database is locked)");
  EXPECT_EQ(Current(), kNoDataSentinel);  // outside a report: no data, as before
  // The status classes are one batch too: the load says so and lists none.
  StatusClassCatalogue classes;
  EXPECT_EQ(TelemetryErrorOf([&] { LoadStatusClasses(classes, *link, handle); }),
            Prefix() + "locked by a writer (database is locked)");
  EXPECT_EQ(classes.Count(), 1);
  writer.Exec("ROLLBACK");
  EXPECT_FLOAT_EQ(CurrentInReport(), 10.5f);
  LoadStatusClasses(classes, *link, handle);
  EXPECT_GT(classes.Count(), 1);
}

TEST_F(TStoreReadsTest, ReplacedRemovedAndOverwrittenStoreFiles) {
  Connect();
  EXPECT_FLOAT_EQ(CurrentInReport(), 10.5f);
  // A new store renamed over the path is read from the next report on.
  const std::string fresh = folder.File("fresh.db");
  fs::copy_file(StorePath(), fresh);
  TWriter(fresh).Exec("UPDATE points SET value = 42 WHERE kind = 32769 AND channel = 5 AND rtu = 12 AND point = 3");
  fs::rename(fresh, path);
  EXPECT_FLOAT_EQ(CurrentInReport(), 42.0f);

  fs::remove(path);
  EXPECT_EQ(TelemetryErrorOf([&] { link->BeginReportReads(handle); }),
            Prefix() + "the file was replaced or removed (No such file or directory)");
  std::ofstream(path) << "not a store";
  EXPECT_EQ(TelemetryErrorOf([&] { link->BeginReportReads(handle); }),
            Prefix() + "the file was replaced or removed (file is not a database)");

  // Written over in place (same inode): the new contents, or a clear failure.
  fs::copy_file(StorePath(), fresh);
  TWriter(fresh).Exec("UPDATE points SET value = 7 WHERE kind = 32769 AND channel = 5 AND rtu = 12 AND point = 3");
  fs::copy_file(fresh, path, fs::copy_options::overwrite_existing);
  EXPECT_FLOAT_EQ(CurrentInReport(), 7.0f);
  TWriter(path).Exec("UPDATE meta SET value = '2' WHERE key = 'version'");
  EXPECT_EQ(TelemetryErrorOf([&] { link->BeginReportReads(handle); }),
            Prefix() +
                "not a telemetry store of format nuv2xls-telemetry version 1 (format \"nuv2xls-telemetry\", "
                "version \"2\")");
}

TEST_F(TStoreReadsTest, ConnectFailuresNameTheFileAndTheCause) {
  const std::string text = folder.File("text.db");
  std::ofstream(text) << "this is not a database, only text that claims to be one";
  const std::string empty = folder.File("empty.db");
  std::ofstream(empty).flush();
  const std::string other = folder.File("other.db");
  fs::copy_file(StorePath(), other);
  TWriter(other).Exec("UPDATE meta SET value = 'other' WHERE key = 'format'");
  const struct {
    std::string File, Cause;
  } cases[] = {
      {folder.File("missing.db"), "No such file or directory"},
      {folder.Path(), "Is a directory"},
      {text, "file is not a database"},
      {empty, "not a telemetry store (no such table: points)"},
      {other, "not a telemetry store of format nuv2xls-telemetry version 1 (format \"other\", version \"1\")"},
  };
  auto connecting = CreateTelemetryLink();
  for (const auto& c : cases) {
    setenv("NUV2XLS_TELEMETRY", c.File.c_str(), 1);
    EXPECT_EQ(connecting->rlkConnect(".", "fixture", 0, 0, 0), 0);
    EXPECT_EQ(connecting->ConnectError(), "\"" + c.File + "\": " + c.Cause);
  }
  EXPECT_EQ(connecting->rlkConnect("\\\\HOST", "fixture", 0, 0, 0), 0);
  EXPECT_EQ(connecting->ConnectError(), "the embedded store serves the local machine \".\" only");
}

}  // namespace
}  // namespace nuv2xls::test
