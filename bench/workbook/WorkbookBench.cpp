// Load, put 10,000 values into the first sheet and save: the largest template
// fixture, a workbook of 766 names and 29 sheets, one of 65,000 formatted
// blanks with a macro project, and a generated workbook of 200,000 cells with
// 50,000 strings, each measured
//   - through the facade in this process (best of 5),
//   - as the whole tool command, the cells from a settings file (best of 7; its
//     peak memory taken by /usr/bin/time),
//   - against a plain copy of the file (read and write, best of 9; and cp as a
//     process of its own, best of 5),
//   - against Apache POI's HSSF doing the same in the JVM (after a warm-up)
//     and as a whole process, when a JDK is present.
//   bench_workbook [FOLDER]   (files are made in FOLDER, default /tmp/nuv2xls-bench-workbook)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xls/XLSFile.h"

using namespace nuv2xls;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kCells = 10'000;
constexpr int kColumns = 20;
// The memory aim: at most 4 x the file + 8 MB (a process with its libraries mapped takes about 3.5 MB).
constexpr double kAllowanceBytes = 8.0 * 1024 * 1024;
const std::string kPoiClassPath =
    "/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:/usr/share/java/commons-math3.jar:"
    "/usr/share/java/commons-codec.jar";

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// The same cells POI sets: rows 2 on, 20 columns, numbers and texts by turns.
void PutValues(TXLSFile& file) {
  file.SelectSheet(1);
  for (int i = 0; i < kCells; ++i) {
    const int row = 2 + i / kColumns, column = 1 + i % kColumns;
    if (i % 2 == 0)
      file.PutCellValue(row, column, TVariant(i * 0.5));
    else
      file.PutCellValue(row, column, TVariant("Значение " + std::to_string(i)));
  }
}

double FacadeRun(const std::string& in, const std::string& out) {
  fs::remove(out);
  const auto start = Clock::now();
  TXLSFile file;
  file.CreateWorkbook();
  file.LoadFromFile(in);
  PutValues(file);
  file.SaveToFile(out);
  file.ReleaseWorkbook();
  return Ms(start);
}

double CopyRun(const std::string& in, const std::string& out) {
  const auto start = Clock::now();
  std::ifstream source(in, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(source)), {});
  std::ofstream target(out, std::ios::binary | std::ios::trunc);
  target.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  target.close();
  return Ms(start);
}

struct TProcessRun {
  double ms = -1;
  long peakKb = 0;
  int code = -1;
  std::string out;
};

const char* const kTimeCommand = "/usr/bin/time";

// Runs argv as a child, its output to a file; wall time and peak memory. The
// child is spawned without copying this process's page tables (posix_spawn),
// which would add a cost of this process's size to the command's. A child
// counts its parent's pages in its peak until it execs, so the peak is taken
// by /usr/bin/time, which starts the command itself; the time is taken on the
// command alone when asked.
TProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& outputFile, bool measurePeak = true) {
  TProcessRun run;
  const bool timed = measurePeak && access(kTimeCommand, X_OK) == 0;
  const std::string peakFile = outputFile + ".peak";
  std::vector<std::string> command;
  if (timed) command = {kTimeCommand, "-f", "%M", "-o", peakFile};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& arg : command) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::fflush(stdout);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.ms = Ms(start);
  run.peakKb = usage.ru_maxrss;
  if (timed) {
    std::ifstream peak(peakFile);
    std::string line, last;
    while (std::getline(peak, line))
      if (!line.empty()) last = line;  // a failing command's notice comes first
    run.peakKb = std::atol(last.c_str());
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream result(outputFile);
  run.out.assign(std::istreambuf_iterator<char>(result), {});
  return run;
}

// The cells of PutValues, one SHEET,ROW,COLUMN=VALUE a line.
std::string SettingsFile(const fs::path& folder) {
  const std::string path = (folder / "cells.txt").string();
  std::ofstream file(path);
  for (int i = 0; i < kCells; ++i) {
    const int row = 2 + i / kColumns, column = 1 + i % kColumns;
    file << "1," << row << ',' << column << '='
         << (i % 2 == 0 ? std::to_string(i * 0.5) : "Значение " + std::to_string(i)) << '\n';
  }
  return path;
}

// The cells come from a settings file: 10,000 --set arguments would add the
// cost of handing 20,000 arguments to a new process, measured apart.
std::vector<std::string> ToolCommand(const std::string& in, const std::string& out, const std::string& settings) {
  return {std::string(NUV2XLS_BIN_DIR) + "/nuv2xls-xls", "roundtrip", in, out, "--set-file", settings};
}

// /bin/true with the 20,000 arguments of 10,000 --set options.
double ArgumentsCost(const fs::path& folder) {
  std::vector<std::string> argv = {"/bin/true"};
  for (int i = 0; i < kCells; ++i) {
    argv.push_back("--set");
    argv.push_back("1," + std::to_string(2 + i / kColumns) + "," + std::to_string(1 + i % kColumns) + "=" +
                   (i % 2 == 0 ? std::to_string(i * 0.5) : "Значение " + std::to_string(i)));
  }
  double best = 1e30;
  for (int i = 0; i < 5; ++i) best = std::min(best, RunProcess(argv, (folder / "true.txt").string(), false).ms);
  return best;
}

bool HaveJdk() { return std::system("command -v javac >/dev/null 2>&1 && command -v java >/dev/null 2>&1") == 0; }

bool CompilePoiBench(const fs::path& classes) {
  fs::create_directories(classes);
  const std::string command = "javac -encoding UTF-8 -nowarn -cp '" + kPoiClassPath + "' -d '" + classes.string() +
                              "' '" NUV2XLS_BENCH_SOURCE_DIR "/PoiBench.java' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> PoiCommand(const fs::path& classes, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"java", "-cp", kPoiClassPath + ":" + classes.string(), "PoiBench"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void Measure(const std::string& title, const std::string& in, const fs::path& folder, const fs::path* classes) {
  const std::string out = (folder / "out.xls").string();
  const double size = static_cast<double>(fs::file_size(in));
  double facade = 1e30, copy = 1e30;
  for (int i = 0; i < 5; ++i) facade = std::min(facade, FacadeRun(in, out));
  for (int i = 0; i < 9; ++i) copy = std::min(copy, CopyRun(in, (folder / "copy.xls").string()));
  const std::vector<std::string> toolCommand = ToolCommand(in, out, SettingsFile(folder));
  TProcessRun tool;
  for (int i = 0; i < 7; ++i) {
    fs::remove(out);
    TProcessRun run = RunProcess(toolCommand, (folder / "tool.txt").string(), false);
    if (run.code != 0) {
      std::printf("%s: the tool failed: %s\n", title.c_str(), run.out.c_str());
      return;
    }
    if (tool.ms < 0 || run.ms < tool.ms) tool = run;
  }
  fs::remove(out);
  tool.peakKb = RunProcess(toolCommand, (folder / "tool.txt").string()).peakKb;
  // The same copy as a process of its own, for what starting one costs.
  double copyProcess = 1e30;
  for (int i = 0; i < 5; ++i)
    copyProcess = std::min(
        copyProcess, RunProcess({"cp", in, (folder / "copy.xls").string()}, (folder / "cp.txt").string(), false).ms);
  const double bound = (4 * size + kAllowanceBytes) / 1024;
  std::printf("%s (%.0f bytes)\n", title.c_str(), size);
  std::printf("  facade load+put %d+save   %9.1f ms\n", kCells, facade);
  std::printf("  tool command (--set-file) %9.1f ms   peak %ld KB (bound 4 x file + 8 MB: %.0f KB)%s\n", tool.ms,
              tool.peakKb, bound, tool.peakKb * 1024.0 > 4 * size + kAllowanceBytes ? "   OVER THE BOUND" : "");
  std::printf("  plain copy                %9.2f ms   tool / copy = %.1f   (aim <= 5)\n", copy, tool.ms / copy);
  std::printf("  cp as a process          %9.2f ms   tool / cp = %.1f\n", copyProcess, tool.ms / copyProcess);
  if (!classes) {
    std::printf("  POI                       not measured: no JDK (javac) on this machine\n");
    return;
  }
  const TProcessRun inJvm = RunProcess(PoiCommand(*classes, {"run", in, out + ".poi.xls", std::to_string(kCells)}),
                                       (folder / "poi.txt").string(), false);
  const std::vector<std::string> poiOnce = PoiCommand(*classes, {"once", in, out + ".poi.xls", std::to_string(kCells)});
  TProcessRun process;
  for (int i = 0; i < 3; ++i) {
    TProcessRun run = RunProcess(poiOnce, (folder / "poi-once.txt").string(), false);
    if (process.ms < 0 || run.ms < process.ms) process = run;
  }
  process.peakKb = RunProcess(poiOnce, (folder / "poi-once.txt").string()).peakKb;
  if (inJvm.code != 0 || process.code != 0) {
    std::printf("  POI failed: %s\n", inJvm.out.c_str());
    return;
  }
  const double jvmMs = std::atof(inJvm.out.c_str());
  std::printf("  POI in the JVM            %9.1f ms   / facade = %.1f, / tool command = %.1f   (aim >= 5)\n", jvmMs,
              jvmMs / facade, jvmMs / tool.ms);
  std::printf("  POI whole process         %9.1f ms   / tool command = %.1f   (aim >= 10), peak %ld KB\n", process.ms,
              process.ms / tool.ms, process.peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/nuv2xls-bench-workbook");
  fs::create_directories(folder);
  const fs::path classes = folder / "classes";
  const bool poi = HaveJdk() && CompilePoiBench(classes);
  const fs::path* poiClasses = poi ? &classes : nullptr;
  std::printf("handing 10,000 --set options (20,000 arguments) to a process: %.1f ms (/bin/true)\n\n",
              ArgumentsCost(folder));
  const std::string fixtures = NUV2XLS_FIXTURES_DIR;
  Measure("largest template Большой_d1.xls (two sheets, 50,000 cells on the one not set)",
          fixtures + "/templates/Большой_d1.xls", folder, poiClasses);
  Measure("names_766_sheets_29_large.xls (766 names, 29 sheets)", fixtures + "/real/names_766_sheets_29_large.xls",
          folder, poiClasses);
  Measure("large_mulblank_65k_vba.xls (65,000 formatted blanks, a macro project)",
          fixtures + "/real/large_mulblank_65k_vba.xls", folder, poiClasses);
  if (!poi) {
    std::printf("generated workbook: not measured, POI generates it and needs a JDK\n");
    return 0;
  }
  const std::string generated = (folder / "generated.xls").string();
  if (RunProcess(PoiCommand(classes, {"generate", generated, "10000", "20", "50000"}), (folder / "gen.txt").string(),
                 false)
          .code != 0) {
    std::printf("generated workbook: POI could not write it\n");
    return 0;
  }
  Measure("generated workbook, 200,000 cells, 50,000 strings, the values set into its one sheet", generated, folder,
          &classes);
  return 0;
}
