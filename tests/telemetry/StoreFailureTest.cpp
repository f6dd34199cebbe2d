/*
 * Breaks the SQLite store in different ways and checks that the link then gives its "no data"
 * answers instead of crashing. ExpectNoData is the shared probe: it sends one handle through the
 * different kinds of request and checks each result. The tests call it with handles from refused
 * connections, a closed handle, an invented one and one whose store is locked. They work on copies
 * in temporary folders, because the fixture store is shared by the whole suite.
 */
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LinkFixture.h"

namespace nuv2xls::test {
namespace {

// Calls every kind of request; none may crash, and none may give data.
void ExpectNoData(TTelemetryLink& link, TLinkHandle handle) {
  EXPECT_EQ(link.rlkAnalog(handle, 5, 12, 3, nullptr, 0), kNoDataSentinel);
  EXPECT_EQ(link.rlkAnalog(handle, 5, 12, 3, "01.02.2024 10:00:00", 0), kNoDataSentinel);
  TAccumRecord r;
  EXPECT_EQ(link.rlkAccumFull(handle, 1, 2, 3, &r, nullptr), 0);
  // r was not initialised, so the sentinel shows that the call fills the record even when it
  // returns 0.
  EXPECT_EQ(r.Value1, kNoDataSentinel);
  EXPECT_EQ(link.rlkStatus(handle, 5, 12, 7), -1);
  const uint16_t address[3] = {0xFFFF, 0xFFFF, 3};
  EXPECT_EQ(link.rlkGetStatusClassData(handle, 1, address), nullptr);
  TRawEvent batch[kEventBatchCapacity];
  uint32_t cursor = 0;
  EXPECT_EQ(link.rlkEventLog(handle, "01.02.2024 00:00:00", "02.02.2024 00:00:00", 0xFFFF, batch, 20, &cursor), 0);
  EXPECT_EQ(link.rlkEventLogByIndex(handle, 1, 0, nullptr), nullptr);
  char name[kObjectNameBufferSize];
  EXPECT_EQ(link.rlkGetObjectName(handle, kObjectKindAnalog, 5, 12, 3, name, sizeof name), 0);
  EXPECT_EQ(link.rlkGetObjectProperties(handle, kObjectKindStatus, 2, 3, 11, name, sizeof name), 0);
  EXPECT_EQ(link.rlkGetObjectNameEx(handle, kObjectKindSetpoint, 1, 2, 3, 1, name, sizeof name), 0);
  // The one exception: an error code still gets some text without a store, so callers need no null
  // check.
  EXPECT_NE(link.rlkDecodeTcError(5), nullptr);
}

class TStoreFailureTest : public TLinkTest {};

TEST_F(TStoreFailureTest, ConnectionFailures) {
  TTempFolder folder;
  std::string corrupt = folder.File("corrupt.db");
  std::ofstream(corrupt) << "this is not a database, only text that claims to be one";
  std::string empty = folder.File("empty.db");
  // SQLite accepts a file of zero bytes as an empty database, so the refusal has to come from the
  // missing contents and not from opening it.
  std::ofstream(empty).flush();
  std::string foreign = folder.File("foreign.db");
  {
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    // A sound database with a meta table, but another format value in it, so the table's presence
    // alone must not be enough.
    sqlite3_exec(db, "CREATE TABLE meta(key TEXT, value TEXT); INSERT INTO meta VALUES('format', 'other');", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string truncated = folder.File("truncated.db");
  std::filesystem::copy_file(StorePath(), truncated);
  // The first 1500 bytes keep the 100-byte SQLite header, so the file still looks like a database
  // although its pages are cut off.
  std::filesystem::resize_file(truncated, 1500);

  auto link = CreateTelemetryLink();
  for (const std::string& file : {folder.File("missing.db"), corrupt, empty, foreign, truncated, folder.Path()}) {
    setenv("NUV2XLS_TELEMETRY", file.c_str(), 1);
    TLinkHandle h = link->rlkConnect(".", "fixture", 0, 0, 0);
    EXPECT_EQ(h, 0) << file;
    EXPECT_EQ(link->rlkIsConnected(h), 0);
    ExpectNoData(*link, h);
  }
  // The good store is named again, so the next two refusals can only come from the host argument.
  setenv("NUV2XLS_TELEMETRY", StorePath().c_str(), 1);
  EXPECT_EQ(link->rlkConnect("other-host", "fixture", 0, 0, 0), 0);
  EXPECT_EQ(link->rlkConnect(nullptr, "fixture", 0, 0, 0), 0);
  ExpectNoData(*link, 12345);  // a handle never given out
}

TEST_F(TStoreFailureTest, StoreInTheProgramFolder) {
  TTempFolder home;
  std::filesystem::create_directory(home.File("Telemetry"));
  std::filesystem::copy_file(StorePath(), home.File("Telemetry/TM1.db"));
  // Without this variable the server name chooses the file: "TM1" leads to Telemetry/TM1.db under
  // NUV2XLS_HOME.
  unsetenv("NUV2XLS_TELEMETRY");
  setenv("NUV2XLS_HOME", home.Path().c_str(), 1);
  auto link = CreateTelemetryLink();
  TLinkHandle h = link->rlkConnect(".", "TM1", 0, 0, 0);
  EXPECT_NE(h, 0);
  EXPECT_EQ(link->rlkIsConnected(h), 1);
  EXPECT_FLOAT_EQ(link->rlkAnalog(h, 5, 12, 3, nullptr, 0), 10.5f);
  link->rlkDisconnect(h);
  EXPECT_EQ(link->rlkIsConnected(h), 0);
  ExpectNoData(*link, h);
  // A server name cannot lead out of the store folder.
  std::filesystem::copy_file(StorePath(), home.File("outside.db"));
  for (const char* server : {"../outside", "", ".", "..", "TM2"})
    EXPECT_EQ(link->rlkConnect(".", server, 0, 0, 0), 0) << server;
  // TearDown clears only the other variable, so this one must not be left for later tests.
  unsetenv("NUV2XLS_HOME");
}

TEST_F(TStoreFailureTest, LockedStore) {
  TTempFolder folder;
  std::string path = folder.File("locked.db");
  std::filesystem::copy_file(StorePath(), path);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);

  setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
  auto link = CreateTelemetryLink();
  TLinkHandle open = link->rlkConnect(".", "fixture", 0, 0, 0);
  ASSERT_NE(open, 0);

  // The exclusive transaction keeps readers out as well, which covers both a new connection and a
  // handle opened earlier.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(link->rlkConnect(".", "fixture", 0, 0, 0), 0);  // locked while connecting
  ExpectNoData(*link, open);                                // locked after connecting
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);

  // The handle from before the lock works again without reconnecting, so a locked read must not
  // close it.
  EXPECT_FLOAT_EQ(link->rlkAnalog(open, 5, 12, 3, nullptr, 0), 10.5f);  // and back once the lock is gone
  link->rlkDisconnect(open);
}

TEST_F(TStoreFailureTest, StoreIsOpenedReadOnly) {
  TTempFolder folder;
  std::string path = folder.File("ro.db");
  std::filesystem::copy_file(StorePath(), path);
  // This replaces the whole mode and leaves only read rights, so connecting and reading an archive
  // have to manage without writing to the file.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
  auto link = CreateTelemetryLink();
  TLinkHandle h = link->rlkConnect(".", "fixture", 0, 0, 0);
  EXPECT_NE(h, 0);
  EXPECT_FLOAT_EQ(link->rlkAnalog(h, 5, 12, 3, "01.02.2024 10:00:00", 0), 10.1f);
}

}  // namespace
}  // namespace nuv2xls::test
