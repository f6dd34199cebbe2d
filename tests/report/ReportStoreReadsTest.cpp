// A report against a store that cannot be read, and a save that cannot
// write: one error text naming the file and the cause, the previous report
// kept, and no read after the first that failed.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "ReportStore.h"
#include "report/ReportBuilder.h"
#include "support/RecordingPrinter.h"
#include "telemetry/NullTelemetryLink.h"
#include "telemetry/TelemetryError.h"
#include "xls/XLSFile.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

// The real link, counting the value reads and those after one that threw.
class TCountingLink final : public TNullTelemetryLink {
 public:
  // Holds only a reference, so the wrapped link must outlive this object.
  explicit TCountingLink(TTelemetryLink& link) : link_(link) {}
  // Forwarded but not counted, so a build that fails here leaves Reads at 0. Without this override
  // the base class would take the call and the real link would not learn that a report has begun.
  void BeginReportReads(TLinkHandle h) override { link_.BeginReportReads(h); }
  void EndReportReads(TLinkHandle h) noexcept override { link_.EndReportReads(h); }
  float rlkAnalog(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p, const char* time, uint16_t parameter) override {
    return Count([&] { return link_.rlkAnalog(h, c, r, p, time, parameter); });
  }
  int rlkAccumFull(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p, TAccumRecord* record, const char* time) override {
    return Count([&] { return link_.rlkAccumFull(h, c, r, p, record, time); });
  }
  int16_t rlkStatus(TLinkHandle h, uint16_t c, uint16_t r, uint16_t p) override {
    return Count([&] { return link_.rlkStatus(h, c, r, p); });
  }
  int Reads = 0, ReadsAfterFailure = 0;
  bool Failed = false;

 private:
  // Runs one read and passes its result or exception on unchanged. If the third read throws, Reads
  // is 3 and ReadsAfterFailure still 0; a fourth read would make it 1.
  template <class F>
  auto Count(F read) -> decltype(read()) {
    ++Reads;
    // Checked before the read, so the read that fails first is not counted as one after a failure.
    if (Failed) ++ReadsAfterFailure;
    try {
      return read();
    } catch (const ETelemetryError&) {
      Failed = true;
      throw;
    }
  }
  TTelemetryLink& link_;
};

// A missing file gives an empty string, so comparing it with the old report's text fails as it
// should.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

// Overwrites the start of every leaf page of a table.
void DamageTable(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  // The dbstat table lists the pages of each b-tree. Only leaf pages are taken, so the path down
  // to them stays intact and the failure comes when rows are read.
  sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf'", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<int64_t> pages;
  while (sqlite3_step(s) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  // Also fails if SQLite was built without dbstat: the prepare then leaves a null statement and no
  // page is collected. ASSERT leaves only this function, not the calling test.
  ASSERT_FALSE(pages.empty());
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string garbage(512, '\xA5');
  for (int64_t page : pages) {
    // SQLite numbers pages from 1, so page 3 starts at byte 8192. The offset holds only for a page
    // size of 4096.
    file.seekp((page - 1) * 4096);
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
}

class ReportStoreReads : public ::testing::Test {
 protected:
  void SetUp() override {
    storePath = home / "store.db";
    store = std::make_unique<TReportStore>(storePath, false);
    // A writer's lock keeps readers out in this journal mode.
    ASSERT_EQ(Exec(storePath, "PRAGMA journal_mode = DELETE"), SQLITE_OK);
    counting = std::make_unique<TCountingLink>(store->Link());
    // Reads go through the counting link, but the handle is the one the real link gave out, since
    // calls are forwarded with it.
    builder = std::make_unique<TReportBuilder>(*counting, store->Handle(), printer,
                                               [] { return std::make_unique<TXLSFile>(); });
    report = home / "20240305-10.xls";
    // Planted before each test, so a failed build can be shown to leave it untouched.
    std::ofstream(report) << "the previous report";
  }
  // TDateTime counts in days, so 10.0 / 24 adds ten hours and the report is for 10:00.
  std::string Build() { return builder->BuildReport(report, templateFile, 60, StoreDay() + 10.0 / 24); }
  void ExpectOldReportKept() {
    EXPECT_EQ(Bytes(report), "the previous report");
    EXPECT_TRUE(std::find(printer.Lines.begin(), printer.Lines.end(), "Выполнено без ошибок") == printer.Lines.end());
    for (const auto& e : fs::directory_iterator(home.Path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  // The empty parentheses at the end mean that no link cell was being filled when the error came.
  std::string StoreError(const std::string& cause) const {
    return "ETelemetryError: Cannot read the telemetry store \"" + storePath + "\": " + cause + " ()";
  }

  // Members are destroyed in reverse order: the builder, then the counting link, then the store it
  // refers to, and the folder last.
  TReportHome home;
  std::string storePath, report;
  std::string templateFile = FixtureTemplates() + "/Час_h1.xls";
  TRecordingPrinter printer;
  std::unique_ptr<TReportStore> store;
  std::unique_ptr<TCountingLink> counting;
  std::unique_ptr<TReportBuilder> builder;
};

TEST_F(ReportStoreReads, StoreLockedByAWriterFailsTheReportBeforeAnyRead) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(storePath.c_str(), &writer), SQLITE_OK);
  // The exclusive lock is held by a second connection until the rollback, so the first build meets
  // it and the later one does not.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Build(), StoreError("locked by a writer (database is locked)"));
  EXPECT_EQ(counting->Reads, 0);
  ExpectOldReportKept();
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(Build(), "");  // the next build, once the lock is gone
  EXPECT_GT(counting->Reads, 0);
}

TEST_F(ReportStoreReads, DamagedArchiveStopsTheReportAtTheFirstFailedRead) {
  DamageTable(storePath, "archive_values");
  // The failing link named where the parentheses stand.
  EXPECT_EQ(Build(), "ETelemetryError: Cannot read the telemetry store \"" + storePath +
                         "\": database disk image is malformed (LINK1, Час!B5)");
  EXPECT_TRUE(counting->Failed);
  // The builder must give up at once; going on to other links would raise this count.
  EXPECT_EQ(counting->ReadsAfterFailure, 0);
  ExpectOldReportKept();
  // Outside a report the same read gives no data, as before.
  EXPECT_EQ(store->Link().rlkAnalog(store->Handle(), StoreAnalogs()[0].Channel, StoreAnalogs()[0].Rtu,
                                    StoreAnalogs()[0].Point, "05.03.2024 10:00:00", 0),
            kNoDataSentinel);
}

TEST_F(ReportStoreReads, StoreRemovedFailsTheReport) {
  // Removing the name does not close a descriptor already open on the file, so the expected error
  // depends on the path itself being checked.
  fs::remove(storePath);
  EXPECT_EQ(Build(), StoreError("the file was replaced or removed (No such file or directory)"));
  ExpectOldReportKept();
}

// A save that cannot write names the report and the cause, not the temporary file.
TEST_F(ReportStoreReads, SaveFailureNamesTheReportAndTheCause) {
  // The folder in this path does not exist, so the save has nowhere to create a file.
  report = home / "Нет/20240305-10.xls";
  EXPECT_EQ(Build(), "EReportSaveError: Cannot write the report \"" + report + "\": No such file or directory ()");

  // A disk that takes no more: the file size limit stands in for a full disk.
  report = home / "20240305-10.xls";
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  // The size limit cannot be raised again by an ordinary process, so it is set in a child and the
  // test process keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past 4096 bytes fails with "File too large" instead of killing
    // the child.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string error = Build();
    (void)!::write(result[1], error.data(), error.size());
    // Skips destructors, since the child's copy of the fixture would otherwise remove the folder
    // the parent still uses.
    _exit(0);
  }
  ::close(result[1]);
  std::string error;
  char buffer[512];
  // The read gives 0 only when no write end is left open, which is why the parent closes its own
  // copy first; otherwise this loop would not end.
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(error, "EReportSaveError: Cannot write the report \"" + report + "\": File too large ()");
  // The path is again the one SetUp filled, so the old text must have survived the save that ran
  // out of space.
  ExpectOldReportKept();
}

}  // namespace
