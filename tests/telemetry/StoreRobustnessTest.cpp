// Damaged inputs in bulk: mutated CSV files and stores with damaged pages.
// Nothing may crash; the sanitizer build watches every read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "CsvReader.h"
#include "StoreFixture.h"
#include "StoreImport.h"
#include "StoreWriter.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls::test {
namespace {

// Sums the tables that the four mutated kinds of CSV file are imported into, so a row left behind
// by any of them changes the total. A step that fails gives -1.
int64_t TotalRows(const std::string& store) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db,
                         "SELECT (SELECT count(*) FROM points) + (SELECT count(*) FROM archive_values) + "
                         "(SELECT count(*) FROM classes) + (SELECT count(*) FROM events)",
                         -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// Binary mode keeps every byte as it is in the file, line ends included.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TStoreRobustnessTest, MutatedCsvFilesImportWhollyOrFailCleanly) {
  TTempFolder folder;
  std::string store = folder.File("m.db");
  // The store is created and filled inside this process, not by the tool, so exceptions reach the
  // catch below and a sanitizer sees the reads.
  TStoreWriter::Create(store);
  // The fixed seed repeats the same mutations in every run, so a failure can be reproduced.
  std::mt19937 random(5);
  const char* kinds[] = {"events", "archives", "points", "classes"};
  // Holds CSV syntax, digits and bytes that break UTF-8: Ж is two bytes here, and they are picked
  // one at a time. The "- 1" below leaves out the closing zero byte.
  const char alphabet[] = ",\"\n\r0123456789:.xЖ\xff\xd0 ";
  for (int round = 0; round < 120; ++round) {
    const char* kind = kinds[round % 4];
    std::string text = ReadFile(DataFile(std::string(kind) + ".csv"));
    // Changes 1 to 5 bytes. As 4 and 5 share no factor, the 120 rounds give each kind each number
    // of changes six times; round 7 is "classes" with 3.
    for (int k = 0; k < 1 + round % 5; ++k) text[random() % text.size()] = alphabet[random() % (sizeof alphabet - 1)];
    std::string csv = folder.File("m.csv");
    std::ofstream(csv, std::ios::binary) << text;
    std::ostringstream notes;
    // Taken anew each round, because imports that succeed add up in the same store.
    int64_t before = TotalRows(store);
    try {
      ImportCsv(store, kind, csv, notes);
    } catch (const ECsvError& e) {
      // A position of 0 means the message starts with the file's name. Exceptions of other types
      // are not caught here and fail the test.
      EXPECT_EQ(std::string(e.what()).rfind(csv + ":", 0), 0u) << e.what();
      EXPECT_EQ(TotalRows(store), before) << e.what();
    }
  }
}

TEST(TStoreRobustnessTest, DamagedPagesGiveNoDataNeverACrash) {
  TTempFolder folder;
  std::string good = folder.File("good.db");
  BuildFixtureStore(good);
  auto size = std::filesystem::file_size(good);
  std::mt19937 random(11);
  auto link = CreateTelemetryLink();
  // Each pass damages a fresh copy at one place, bytes 1024 to 1623, then 2048 to 2647 and so on.
  // The first 1024 bytes, with the SQLite file header, stay whole.
  for (uint64_t offset = 1024; offset < size; offset += 1024) {
    std::string path = folder.File("damaged.db");
    std::filesystem::copy_file(good, path, std::filesystem::copy_options::overwrite_existing);
    {
      // The inner block closes the stream, so the damage is in the file before the link opens it.
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(offset));
      for (int i = 0; i < 600; ++i) f.put(static_cast<char>(random()));
    }
    setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
    // The handle is not checked: where the damage makes the connection fail it is 0, and the calls
    // below have to bear that too.
    TLinkHandle h = link->rlkConnect(".", "x", 0, 0, 0);
    // Whatever connects must answer every call without reading outside its data.
    link->rlkAnalog(h, 5, 12, 3, nullptr, 0);
    link->rlkAnalog(h, 5, 12, 3, "01.02.2024 10:01:00", 0);
    TAccumRecord r;
    link->rlkAccumFull(h, 1, 2, 3, &r, "01.02.2024 10:01:00");
    link->rlkStatus(h, 5, 12, 7);
    const uint16_t cls[3] = {0xFFFF, 0xFFFF, 3};
    if (TClassDataBlock* b = link->rlkGetStatusClassData(h, 1, cls)) link->rlkFreeMemory(b);
    TRawEvent batch[kEventBatchCapacity];
    uint32_t cursor = 0;
    // The cursor carries the position from one batch to the next. The limit of five ends the loop
    // even if damaged pages keep yielding events.
    for (int n = 0; n < 5 && link->rlkEventLog(h, "01.02.2024 00:00:00", "03.02.2024 00:00:00", 0xFFFF, batch,
                                               kEventBatchCapacity, &cursor) > 0;
         ++n) {}
    if (void* m = link->rlkEventLogByIndex(h, 1, 0, nullptr)) link->rlkFreeMemory(m);
    char text[kPropertiesBufferSize];
    link->rlkGetObjectName(h, kObjectKindAnalog, 5, 12, 3, text, kObjectNameBufferSize);
    link->rlkGetObjectProperties(h, kObjectKindStatus, 2, 3, 11, text, sizeof text);
    link->rlkGetObjectNameEx(h, kObjectKindSetpoint, 1, 2, 3, 1, text, kSetpointNameBufferSize);
    int table = link->rbcOpenTable(0, "tm", "magazin", "Alarms");
    TAlarmTableRecord record;
    // The shifts bind tighter than |, so the first key is 0x050B0002 and the other two are
    // 0x00020000 and 0x0002FFFF.
    link->rbcSetWhere(0, table, 5u << 24 | 11u << 16 | 2u, 2u << 16, 2u << 16 | 0xFFFF);
    link->rbcFindStr(0, table, &record, sizeof record);
    link->rlkDisconnect(h);
  }
  unsetenv("NUV2XLS_TELEMETRY");
}

}  // namespace
}  // namespace nuv2xls::test
