// The workbook tool as scripts use it: its lines, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ToolRun.h"

using nuv2xls::test::RunCommand;
using nuv2xls::test::TRun;

namespace {

// Runs the workbook tool on fixture files through the shell and compares its text and JSON lines,
// its messages and its exit codes. Tool merges standard error into the captured output, so
// messages and listings are searched in the same string. The exit codes told apart are 0 for
// success, 1 for a file that cannot be used and 2 for an unknown command.
const std::string kFixtures = NUV2XLS_FIXTURES_DIR;

// args goes to the shell as it stands, so callers quote their own paths; Real does so for the
// fixtures.
TRun Tool(const std::string& args) { return RunCommand("'" NUV2XLS_BIN_DIR "/nuv2xls-xls' " + args + " 2>&1"); }

std::string Real(const std::string& name) { return "'" + kFixtures + "/real/" + name + "'"; }

TEST(XlsTool, StreamsListsEveryEntryAsJson) {
  TRun run = Tool("--json streams " + Real("biff5_excel95.xls"));
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("{\"index\": 0, \"name\": \"Root Entry\", \"type\": \"root\", \"size\": 4352}\n"),
            std::string::npos)
      << run.out;
  // Excel 5/95 keeps its workbook in a stream named "Book"; BIFF8 files use "Workbook".
  EXPECT_NE(run.out.find("\"name\": \"Book\", \"type\": \"stream\", \"size\": 3748}"), std::string::npos);
  // The stream's name begins with the control character 5, which JSON may carry only as an escape.
  EXPECT_NE(run.out.find("\"name\": \"\\u0005SummaryInformation\""), std::string::npos);
}

TEST(XlsTool, RecordsShowsOffsetsIdsNamesAndContinues) {
  TRun run = Tool("records " + Real("sst_continue_rich_comments.xls"));
  EXPECT_EQ(run.code, 0);
  // rfind with position 0 can match only at the very start, so this asks whether the output begins
  // with the BOF line.
  EXPECT_EQ(run.out.rfind("0\t0x0809\tBOF\t16\t0\n", 0), 0u) << run.out.substr(0, 200);
  // 8224 bytes is the most a BIFF8 record holds; the rest of the string table follows in CONTINUE
  // records, counted in the last column.
  EXPECT_NE(run.out.find("5530\t0x00FC\tSST\t8224\t12\n"), std::string::npos);
}

TEST(XlsTool, FailuresPrintTheEngineMessage) {
  // Messages are matched from the file name on, as the folder before it depends on the build.
  // FILEPASS is at offset 20 because BOF takes 4 header bytes and 16 of data. Sector 24 follows a
  // 512-byte header: (24 + 1) * 512 = 12800, up to 13311.
  struct TCase {
    std::string args, message;
  } cases[] = {
      {"records " + Real("encrypted_rc4.xls"),
       "encrypted_rc4.xls\" cannot be loaded: File is password protected: record 0x002F (FILEPASS) at offset 20\n"},
      {"--json records " + Real("encrypted_xor.xls"),
       "encrypted_xor.xls\\\" cannot be loaded: File is password protected: record 0x002F (FILEPASS) at offset "
       "20\"}\n"},
      {"records " + Real("biff5_comments.xls"),
       "biff5_comments.xls\" is invalid: an Excel 5/95 workbook (no \"Workbook\" stream)\n"},
      {"copy " + Real("biff4_no_container.xls") + " /tmp/nuv2xls-never.xls",
       "biff4_no_container.xls\" is invalid: an Excel 2.x-4.0 workbook (a BIFF4 stream, not a compound file)\n"},
      {"streams " + Real("truncated_comments_simple.xls"),
       "truncated_comments_simple.xls\" is invalid: the FAT needs sector 24 (bytes 12800-13311), past the end of the "
       "file at 9216 bytes: the file is cut short or damaged\n"},
      // BIFF8 records under the Excel 5/95 stream name, and a mini FAT counted above its chain too.
      {"records " + kFixtures + "/found/BOOK_in_capitals.xls",
       "BOOK_in_capitals.xls\" is invalid: its BIFF8 records are in a stream named \"BOOK\", no \"Workbook\" stream\n"},
      {"records " + kFixtures + "/found/46904.xls",
       "46904.xls\" is invalid: its BIFF8 records are in a stream named \"Book\", no \"Workbook\" stream\n"},
      {"streams /nonexistent.xls", "Cannot open file \"/nonexistent.xls\": No such file or directory\n"},
  };
  for (const auto& test : cases) {
    TRun run = Tool(test.args);
    EXPECT_EQ(run.code, 1) << test.args;
    EXPECT_NE(run.out.find(test.message), std::string::npos) << test.args << ": " << run.out;
  }
  // The refused copy above must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists("/tmp/nuv2xls-never.xls"));
  EXPECT_EQ(Tool("frobnicate x").code, 2);
}

TEST(XlsTool, CopyKeepsTheRecords) {
  const std::string out = std::filesystem::temp_directory_path() / "nuv2xls-tool-copy.xls";
  TRun copy = Tool("--json copy " + Real("comments_simple.xls") + " '" + out + "'");
  EXPECT_EQ(copy.code, 0) << copy.out;
  EXPECT_NE(copy.out.find("\"size\": 4096}"), std::string::npos) << copy.out;
  TRun before = Tool("records " + Real("comments_simple.xls"));
  TRun after = Tool("records '" + out + "'");
  EXPECT_EQ(after.code, 0);
  // The listings carry offsets, ids and sizes, so equal text means the same record layout; the
  // records' contents are not compared.
  EXPECT_EQ(before.out, after.out);
  // Copying a file onto itself works: the output is built beside it first.
  TRun again = Tool("copy '" + out + "' '" + out + "'");
  EXPECT_EQ(again.code, 0) << again.out;
  // Compared with the listing of the first source, so damage done by copying the file onto itself
  // would show.
  EXPECT_EQ(Tool("records '" + out + "'").out, before.out);
  std::filesystem::remove(out);
}

}  // namespace
