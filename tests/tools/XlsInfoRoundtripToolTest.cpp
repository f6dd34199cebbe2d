// The workbook tool's info and roundtrip commands as scripts use them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"

using nuv2xls::test::RunCommand;
using nuv2xls::test::TRun;

namespace {

// Standard error is merged into the output, so one string holds whatever the tool prints and
// messages can be compared as a whole; the err field stays empty.
TRun Tool(const std::string& args) { return RunCommand("'" NUV2XLS_BIN_DIR "/nuv2xls-xls' " + args + " 2>&1"); }

// The first line a command prints.
std::string FirstLine(const std::string& command) {
  // The line comes back with its newline and is cut at 255 bytes; a command that prints nothing
  // gives an empty string. Standard error is not captured, so a Python script that fails before
  // printing shows up as a mismatch with the expected text.
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256] = {};
  const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  pclose(pipe);
  return got ? buffer : "";
}

// The quotes are part of the constant, so it goes into argument strings as it is.
const std::string kHourTemplate = "'" NUV2XLS_FIXTURES_DIR "/templates/Час_h1.xls'";

TEST(XlsToolInfo, SheetsActiveSheetNamesAndCommentsAsJson) {
  const TRun run = Tool("--json info " + kHourTemplate);
  ASSERT_EQ(run.code, 0) << run.out;
  // rfind with position 0 matches only at the very start, so these three lines must come first and
  // in this order. The names and comments checked below may stand anywhere after them.
  EXPECT_EQ(
      run.out.rfind("{\"item\": \"sheet\", \"index\": 1, \"name\": \"Час\", \"kind\": \"worksheet\", \"visibility\": "
                    "\"visible\"}\n{\"item\": \"sheet\", \"index\": 2, \"name\": \"Лист2\", \"kind\": \"worksheet\", "
                    "\"visibility\": \"visible\"}\n{\"item\": \"active\", \"sheet\": 1}\n",
                    0),
      0u)
      << run.out;
  EXPECT_NE(run.out.find("{\"item\": \"name\", \"index\": 3, \"text\": \"LINK1\", \"sheet\": 1, \"first_row\": 5, "
                         "\"last_row\": 16, \"first_column\": 2, \"last_column\": 2}\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("{\"item\": \"comment\", \"sheet\": 1, \"row\": 5, \"column\": 6, \"text\": "
                         "\"LINK3:#TC5:12:7;NOTIME\"}\n"),
            std::string::npos);
}

// The leading tab matters: "very hidden" has a space before its last word, so it cannot satisfy
// the search for a plain "hidden" field.
TEST(XlsToolInfo, KindsAndVisibilityInPlainLines) {
  const TRun run = Tool("info '" NUV2XLS_FIXTURES_DIR "/real/sheets_hidden_veryhidden_chart_vba_ru.xls'");
  ASSERT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("\thidden\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\tvery hidden\n"), std::string::npos);
  EXPECT_NE(run.out.find("\tchart\t"), std::string::npos);
}

TEST(XlsToolRoundtrip, PutsNumbersAndTextsThatInfoThenShows) {
  const std::string dir = std::filesystem::temp_directory_path() / ("nuv2xls-tool-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/out.xls";
  // The tool counts sheets, rows and columns from 1, while xlrd counts from 0. So 1,5,2 is read
  // back as cell (4, 1) of sheet 0, and 2,3,1 as cell (2, 0) of sheet 1. The second setting is
  // quoted because its value contains a space.
  TRun run = Tool("roundtrip " + kHourTemplate + " '" + out + "' --set 1,5,2=10.5 --set '2,3,1=Проба связи'");
  ASSERT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, "saved " + out + " with 2 changes\n");
  // The Python program sits in double quotes for the shell and uses single quotes for its own
  // strings, so the output path may contain neither kind.
  const std::string check = "/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('" + out +
                            "'); print(b.sheet_by_index(0).cell_value(4, 1), b.sheet_by_index(1).cell_value(2, 0))\"";
  EXPECT_EQ(FirstLine(check), "10.5 Проба связи\n");
  // The output exists by now, and without --overwrite the tool must refuse to replace it, even
  // when there is nothing to set.
  run = Tool("roundtrip " + kHourTemplate + " '" + out + "'");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "Can't write to file \"" + out + "\". Check it is not in use by another user\n");
  std::filesystem::remove_all(dir);
}

// Scripts rewrite an output in place and put more cells than a command line holds.
TEST(XlsToolRoundtrip, OverwritesOnAskingAndTakesSettingsFromAFile) {
  const std::string dir = std::filesystem::temp_directory_path() / ("nuv2xls-tool-set-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/out.xls", settings = dir + "/cells.txt";
  std::FILE* file = std::fopen(settings.c_str(), "w");
  // The file mixes a line ending in CR LF, an empty line and plain LF lines. The empty line is
  // skipped, which is why 3 changes are reported for four lines, and the CR must not become part
  // of the value 10.5.
  std::fputs("1,5,2=10.5\r\n\n2,3,1=Проба связи\n1,6,2=7\n", file);
  std::fclose(file);
  // The old output is not a workbook at all, so the overwrite has to succeed without reading
  // anything from it.
  file = std::fopen(out.c_str(), "w");
  std::fputs("an older report", file);
  std::fclose(file);
  TRun run = Tool("roundtrip " + kHourTemplate + " '" + out + "' --overwrite --set-file '" + settings + "'");
  ASSERT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, "saved " + out + " with 3 changes\n");
  // The .partial file beside the output must be gone after a successful save, and the same is
  // checked after the failed one below.
  EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
  const std::string check = "/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('" + out +
                            "'); s = b.sheet_by_index(0); print(s.cell_value(4, 1), s.cell_value(5, 1), "
                            "b.sheet_by_index(1).cell_value(2, 0))\"";
  EXPECT_EQ(FirstLine(check), "10.5 7.0 Проба связи\n");
  // A failed overwrite leaves the output as it was.
  const auto before = std::filesystem::file_size(out);
  // Row 0 is well formed as an argument but lies outside the sheet, so the command fails in the
  // engine with exit code 1, not as a usage error.
  run = Tool("roundtrip " + kHourTemplate + " '" + out + "' --overwrite --set 1,0,1=5");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(std::filesystem::file_size(out), before);
  EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
  // A value for a chart sheet changes nothing and is not counted.
  run = Tool("roundtrip '" NUV2XLS_FIXTURES_DIR "/real/chart_scatter_chartsheet.xls' '" + out +
             "' --overwrite --set 2,1,1=5 --set 1,1,1=Ось");
  EXPECT_EQ(run.out, "saved " + out + " with 1 changes\n");
  std::filesystem::remove_all(dir);
}

// Decimal texts become the double nearest to them, whichever way the tool
// reads them (short decimals directly, the rest through the C library).
TEST(XlsToolRoundtrip, DecimalTextsBecomeTheNearestDouble) {
  const std::string dir = std::filesystem::temp_directory_path() / ("nuv2xls-tool-num-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/out.xls";
  // The list covers a missing digit before or after the point, an explicit sign, negative zero, an
  // exponent, and numbers with more digits than a double can hold, such as the 21 digits of the
  // last but one.
  const std::vector<std::string> texts = {"0.1",
                                          "-123.456",
                                          ".5",
                                          "5.",
                                          "-0",
                                          "1e3",
                                          "+2",
                                          "0.3",
                                          "2.675",
                                          "999999999999999.9",
                                          "123456789012345.67",
                                          "3.14159265358979323846",
                                          "0.0000000000000000000001"};
  std::string sets;
  // Text i goes to row 20 + i of column 2, so the 13 texts fill rows 20 to 32, "0.1" first.
  for (size_t i = 0; i < texts.size(); ++i) sets += " --set 1," + std::to_string(20 + i) + ",2=" + texts[i];
  TRun run = Tool("roundtrip " + kHourTemplate + " '" + out + "'" + sets);
  ASSERT_EQ(run.code, 0) << run.out;
  std::string list;
  for (const std::string& text : texts) list += "'" + text + "',";
  // Python's float() serves as the reference for the nearest double. The script reads row 19 + i,
  // xlrd's zero-based number for row 20 + i, and prints the texts whose stored value differs; an
  // empty list means that they all match. The comparison is by value, so -0 equals 0 here.
  const std::string check = "/usr/bin/python3 -c \"import xlrd; s = xlrd.open_workbook('" + out +
                            "').sheet_by_index(0); t = [" + list +
                            "]; print([x for i, x in enumerate(t) if s.cell_value(19 + i, 1) != float(x)])\"";
  EXPECT_EQ(FirstLine(check), "[]\n");
  std::filesystem::remove_all(dir);
}

// The cases go from malformed settings to failures of a well-formed command. 2147483648 is one
// more than a signed 32-bit integer holds and is refused instead of wrapping round. '+1, 0,1=5'
// shows that one plus sign and a leading space are accepted: it gets as far as the engine and
// fails on row 0, reported zero-based as -1. In the same way sheet 9 is reported as index 8.
TEST(XlsToolRoundtrip, BadArgumentsAndEngineFailures) {
  struct TCase {
    std::string args, message;
  } cases[] = {
      {"roundtrip a b --set 1,2=3", "bad --set \"1,2=3\": expected SHEET,ROW,COLUMN=VALUE\n"},
      {"roundtrip a b --set 1,2x,3=4", "bad --set \"1,2x,3=4\": expected SHEET,ROW,COLUMN=VALUE\n"},
      {"roundtrip a b --set 1,,3=4", "bad --set \"1,,3=4\": expected SHEET,ROW,COLUMN=VALUE\n"},
      {"roundtrip a b --set 1,2147483648,3=4", "bad --set \"1,2147483648,3=4\": expected SHEET,ROW,COLUMN=VALUE\n"},
      {"roundtrip a b --set 1,+-2,3=4", "bad --set \"1,+-2,3=4\": expected SHEET,ROW,COLUMN=VALUE\n"},
      {"roundtrip " + kHourTemplate + " /tmp/nuv2xls-never.xls --set '+1, 0,1=5'", "Invalid Row (-1)\n"},
      {"roundtrip a", "usage: roundtrip IN OUT [--overwrite] [--set SHEET,ROW,COLUMN=VALUE]... [--set-file FILE]...\n"},
      {"roundtrip a b --set-file /nonexistent.txt", "cannot read --set-file \"/nonexistent.txt\"\n"},
      {"roundtrip " + kHourTemplate + " /tmp/nuv2xls-never.xls --set 1,0,1=5", "Invalid Row (-1)\n"},
      {"roundtrip " + kHourTemplate + " /tmp/nuv2xls-never.xls --set 9,1,1=5", "List index out of bounds (8)\n"},
      {"--json info /nonexistent.xls",
       "{\"error\": \"Cannot open file \\\"/nonexistent.xls\\\". No such file or directory\"}\n"},
  };
  for (const auto& test : cases) {
    const TRun run = Tool(test.args);
    // The message tells which exit code to expect: 2 when the arguments could not be understood, 1
    // for the rest. A settings file that cannot be read counts among the latter.
    const bool usage = test.message.rfind("bad --set", 0) == 0 || test.message.rfind("usage:", 0) == 0;
    EXPECT_EQ(run.code, usage ? 2 : 1) << test.args;
    EXPECT_EQ(run.out, test.message) << test.args;
  }
  // Several cases name this output, and none of them may leave it behind, since they fail before a
  // save is complete.
  EXPECT_FALSE(std::filesystem::exists("/tmp/nuv2xls-never.xls"));
}

}  // namespace
