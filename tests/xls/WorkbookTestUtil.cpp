/*
 * Lets the workbook tests choose fixtures, run outside programs on them and read back what was
 * written. Python scripts, LibreOffice and the command-line tool all run through one shell helper,
 * which hands back the exit code and the combined output, so a test can print the reason for a
 * failure. Other helpers take a workbook stream out of its container and cut it into sections for
 * comparison.
 */
#include "WorkbookTestUtil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "xls/ByteStream.h"
#include "xls/Ole2File.h"

namespace fs = std::filesystem;

namespace nuv2xls::test {

std::vector<fs::path> PositiveFixtures() {
  std::vector<fs::path> files;
  for (const char* folder : {"real", "templates"})
    for (const auto& entry : fs::directory_iterator(fs::path(NUV2XLS_FIXTURES_DIR) / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".xls") continue;
      // rfind with position 0 matches at the start of the name only, so these are prefix tests.
      if (name.rfind("encrypted", 0) == 0 || name.rfind("biff", 0) == 0 || name.rfind("truncated", 0) == 0 ||
          name.rfind("corrupt", 0) == 0)
        continue;
      files.push_back(entry.path());
    }
  // Directory order is unspecified. Sorting keeps the indexes steady, which go into test names and
  // decide how fixtures are divided into groups.
  std::sort(files.begin(), files.end());
  return files;
}

std::string FixtureTestName(const fs::path& fixture, size_t index) {
  std::string name;
  // Test names may hold only letters, digits and underscores. Different stems can become equal, as
  // "a-b" and "a_b" do, so the index keeps the names unique. The cast matters because isalnum is
  // undefined for negative values.
  for (char c : fixture.stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(index);
}

fs::path FreshFolder(const std::string& name) {
  // The process id keeps tests running at the same time in separate processes out of each other's
  // folders.
  const fs::path dir = fs::temp_directory_path() / ("nuv2xls-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  // A command ended by a signal gives -1, as does a pipe that cannot be opened, so neither passes
  // for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunChangesScript(const std::vector<std::string>& args, std::string& output) {
  std::string command =
      "/usr/bin/python3 " + ShellQuoted(std::string(NUV2XLS_SOURCE_DIR) + "/tests/xls/workbook_changes.py");
  AppendShellWords(command, args);
  return RunShell(command, output);
}

std::vector<std::string> PickChanges(const fs::path& fixture) {
  std::string output;
  std::vector<std::string> changes;
  // On failure the output is an error text, not changes, so the list stays empty.
  if (RunChangesScript({"pick", fixture.string()}, output) != 0) return changes;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) changes.push_back(line);
  return changes;
}

int ConvertToCsv(const fs::path& dir, const std::vector<fs::path>& files, std::string& output) {
  // The profile and HOME lie inside the test's folder, so parallel conversions do not share
  // LibreOffice's settings. After 120 seconds timeout ends the run with a nonzero status.
  std::string command = "cd " + ShellQuoted(dir.string()) + " && HOME=" + ShellQuoted(dir.string()) +
                        " timeout 120 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                        " --headless --norestore --convert-to "
                        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' --outdir " +
                        ShellQuoted((dir / "csv").string());
  for (const auto& file : files) AppendShellWords(command, {file.string()});
  return RunShell(command, output);
}

size_t ExpectSameCsvSheets(const fs::path& dir) {
  size_t sheets = 0;
  for (const auto& entry : fs::directory_iterator(dir / "csv")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("in-", 0) != 0) continue;
    // The count lets a caller notice that there was nothing to compare.
    ++sheets;
    EXPECT_EQ(FileText(dir / "csv" / ("out-" + name.substr(3))), FileText(entry.path())) << name;
  }
  return sheets;
}

std::vector<uint8_t> WorkbookStream(const fs::path& file) {
  TFileStream stream(file.string(), TFileStream::TMode::Read);
  TOle2File container(stream);
  container.OpenNamedStream(kWorkbookStreamName);
  std::vector<uint8_t> bytes(container.StreamSize());
  container.ReadStreamBytes(bytes.data(), bytes.size());
  return bytes;
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> SectionRecords(const std::vector<uint8_t>& stream, int n) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
  int section = -1, depth = 0;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint16_t id = static_cast<uint16_t>(stream[at] | stream[at + 1] << 8);
    const size_t length = static_cast<size_t>(stream[at + 2] | stream[at + 3] << 8);
    // Only a BOF at depth 0 opens a section; one nested in a sheet, such as an embedded chart's,
    // just raises the depth. Section 0 is the globals and section 1 the first sheet, embedded
    // charts included.
    if (id == 0x0809 && depth++ == 0) ++section;
    if (section == n)
      records.emplace_back(id, std::vector<uint8_t>(stream.begin() + at + 4, stream.begin() + at + 4 + length));
    // The section's closing EOF is already stored when the loop ends.
    if (id == 0x000A && --depth == 0 && section == n) break;
    at += 4 + length;
  }
  return records;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int RunXlsTool(const std::vector<std::string>& args, std::string& output) {
  std::string command = ShellQuoted(std::string(NUV2XLS_BIN_DIR) + "/nuv2xls-xls");
  AppendShellWords(command, args);
  return RunShell(command, output);
}

}  // namespace nuv2xls::test
