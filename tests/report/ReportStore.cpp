/*
 * Builds a telemetry store from computed values, gives tests a temporary program folder, and reads
 * finished reports back through a Python script. WriteStore fills the store with the same value
 * functions that the tests call for their expected numbers, so a changed formula changes both
 * sides together. TReportStore commits the store before it opens the link that reads it, and
 * TReportHome points an environment variable at its folder for as long as it lives. TReadBack runs
 * the script with RunCommand, splits its lines with SplitTabs and keeps the results in maps that
 * its lookups query.
 */
#include "ReportStore.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "telemetry/EventPayload.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls::test {

namespace {

constexpr int kHourArchive = 1;
constexpr int64_t kStoreMinutes = 2 * 1440;

// 5:12:3 gives 5123. A point of 10 or more carries into the Rtu digit: 1:2:10 gives 1030, as 1:3:0
// would, so a new address can collide with another one.
int Base(TStoreAddress a) { return a.Channel * 1000 + a.Rtu * 10 + a.Point; }
// Wraps after 2880 minutes, so each minute of the two stored days has its own index, though the
// first midnight need not be index 0.
int64_t MinuteIndex(int64_t utime) { return utime / 60 % kStoreMinutes; }

void WriteStore(TStoreWriter& w, bool withEvents) {
  w.UpsertArchiveDef(kHourArchive, 3600, "Часовой");
  w.UpsertClass(1, "ClassName=Выключатели\r\nClassNumber=1\r\n0Txt=Отключен\r\n1Txt=Включен\r\n");
  const int64_t from = LocalDateTimeToUnix(StoreDay());
  const int64_t to = from + kStoreMinutes * 60;
  for (const TStoreAddress& a : StoreAnalogs()) {
    w.UpsertPoint(kStorePointAnalog, a, "Аналог " + std::to_string(Base(a)), std::nullopt, std::nullopt);
    w.SetCurrent(kStorePointAnalog, a, CurrentAnalog(a), std::nullopt);
    for (int64_t t = from; t < to; t += 60) {
      w.InsertArchive(kStorePointAnalog, a, kDefaultArchive, t, ArchivedAnalog(a, kDefaultArchive, t), std::nullopt);
      // Tested on Unix time, so the hourly rows fall on whole UTC hours.
      if (t % 3600 == 0)
        w.InsertArchive(kStorePointAnalog, a, kHourArchive, t, ArchivedAnalog(a, kHourArchive, t), std::nullopt);
    }
  }
  for (const TStoreAddress& a : StoreAccumulators()) {
    w.UpsertPoint(kStorePointAccumulator, a, "Счётчик " + std::to_string(Base(a)), std::nullopt, std::nullopt);
    w.SetCurrent(kStorePointAccumulator, a, CurrentAccumulator(a, false), CurrentAccumulator(a, true));
    for (int64_t t = from; t < to; t += 60)
      w.InsertArchive(kStorePointAccumulator, a, kDefaultArchive, t, ArchivedAccumulator(a, t, false),
                      ArchivedAccumulator(a, t, true));
  }
  for (const TStoreAddress& a : StoreStatuses()) {
    w.UpsertPoint(kStorePointStatus, a, StatusPointName(a), "Name=" + StatusPointName(a) + "\r\n", 1);
    w.SetCurrent(kStorePointStatus, a, CurrentStatus(a), std::nullopt);
  }
  if (!withEvents) return;
  int k = 0;
  // Only the first of the two days gets events, from 00:05 to 23:31 (k = 0 to 38). With five
  // points in rotation, k % 2 alternates for each point: the first gets 0 at k = 0 and 1 at k = 5.
  // An even number of points would leave each one with a constant value.
  for (int64_t t = from + 300; t < from + 86400; t += 37 * 60, ++k) {
    const TStoreAddress& a = StoreStatuses()[static_cast<size_t>(k) % StoreStatuses().size()];
    TEventFields f;
    f.Value = k % 2;
    w.InsertEvent(t, 0, FormatTelemetryTime(t), 3, kEventStatus, a, f);
  }
}

}  // namespace

TDateTime StoreDay() { return EncodeDate(2024, 3, 5); }

double ArchivedAnalog(TStoreAddress a, int archive, int64_t utime) {
  // For 5:12:3 at minute index 600, archive 0 gives 5423 and archive 1 gives 5423.25. Minutes move
  // the value by halves and the archive by a quarter, so the two archives of a point never share a
  // value.
  return Base(a) + static_cast<double>(MinuteIndex(utime)) * 0.5 + archive * 0.25;
}
double ArchivedAccumulator(TStoreAddress a, int64_t utime, bool second) {
  const double m = static_cast<double>(MinuteIndex(utime));
  // The second value does not depend on the point. At minute index 4, 1:2:3 has 10231 first and
  // 2.25 second.
  return second ? m * 0.5 + 0.25 : Base(a) * 10 + m * 0.25;
}
// 0.1 has no exact binary form, unlike the quarters used elsewhere, so this one point shows what a
// float conversion does to a value.
double CurrentAnalog(TStoreAddress a) { return Base(a) == 5123 ? 0.1 : Base(a) + 0.75; }
double CurrentAccumulator(TStoreAddress a, bool second) { return second ? Base(a) + 0.25 : Base(a) * 10 + 0.5; }
// Point 4 supplies the negative status; the others give their parity, so 7 reads 1 and 10 reads 0.
int16_t CurrentStatus(TStoreAddress a) { return a.Point == 4 ? int16_t(-2) : int16_t(a.Point % 2); }

const std::vector<TStoreAddress>& StoreAnalogs() {
  static const std::vector<TStoreAddress> points = {{5, 12, 3}, {5, 12, 7}, {5, 12, 1}, {5, 12, 2},
                                                    {5, 12, 4}, {1, 2, 3},  {1, 2, 4},  {1, 2, 5},
                                                    {2, 3, 1},  {2, 3, 2},  {3, 4, 1}};
  return points;
}
const std::vector<TStoreAddress>& StoreAccumulators() {
  static const std::vector<TStoreAddress> points = {{1, 2, 3}, {1, 2, 10}, {3, 4, 5}};
  return points;
}
const std::vector<TStoreAddress>& StoreStatuses() {
  static const std::vector<TStoreAddress> points = {{5, 12, 7}, {5, 12, 9}, {1, 1, 4}, {2, 3, 10}, {2, 3, 11}};
  return points;
}
std::string StatusPointName(TStoreAddress a) { return "Выключатель Q" + std::to_string(Base(a)); }

TReportStore::TReportStore(const std::string& path, bool withEvents, const std::function<void(TStoreWriter&)>& more) {
  TStoreWriter::Create(path);
  {
    // The inner scope destroys the writer before the link opens the same path.
    TStoreWriter writer(path);
    writer.Begin();
    WriteStore(writer, withEvents);
    // Runs inside the same transaction, after the standard content, so a test's additions are
    // committed together with it.
    if (more) more(writer);
    writer.Commit();
  }
  // The variable is set only while the link is created and connected; later code in the process
  // does not see it.
  setenv("NUV2XLS_TELEMETRY", path.c_str(), 1);
  link_ = CreateTelemetryLink();
  handle_ = link_->rlkConnect(".", "test", 0, 0, 0);
  unsetenv("NUV2XLS_TELEMETRY");
  if (!handle_) throw std::runtime_error("the test store does not open");
  LoadStatusClasses(classes_, *link_, handle_);
}

TReportStore::~TReportStore() {
  if (handle_) link_->rlkDisconnect(handle_);
}

TReportHome::TReportHome() {
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-report-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
  std::filesystem::create_directories(path_ / "Reports/Filters");
  std::filesystem::copy_file(std::string(NUV2XLS_SOURCE_DIR) + "/examples/Filters/Аварии.flt",
                             path_ / "Reports/Filters/Аварии.flt");
  setenv("NUV2XLS_HOME", path_.c_str(), 1);
}

TReportHome::~TReportHome() {
  unsetenv("NUV2XLS_HOME");
  std::error_code ignored;
  // Gives the owner full rights on the top folder again, since remove_all cannot empty a folder
  // that a test has made read-only. Errors are dropped here because a destructor should not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  // A command the shell cannot find does not make popen fail; it shows up as exit status 127.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Called only after end of output, because a child blocked on a full pipe would never exit. A
  // command ended by a signal gives status -1.
  const int result = ::pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

namespace {

// Undoes the script's escapes while splitting, so a backslash followed by t becomes a tab inside a
// field and only a real tab ends one. A lone backslash at the end of the line is kept. Even an
// empty line gives one field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      field += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

}  // namespace

TReadBack::TReadBack(const std::vector<std::string>& files) {
  std::string command =
      "/usr/bin/python3 " + ShellQuoted(std::string(NUV2XLS_SOURCE_DIR) + "/tests/report/read_back.py");
  AppendShellWords(command, files);
  // Error output is merged in, so a Python traceback matches no tag below but still reaches the
  // text that Error returns.
  output_ = RunCommand(command + " 2>&1");
  std::istringstream lines(output_);
  std::string line, file;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "FILE" && f.size() == 2) {
      // SHEET and CELL lines carry no file name and belong to the last FILE line, so their order
      // matters.
      file = f[1];
      // Creates the entry even if no sheet follows, which marks the file as read.
      sheets_[file];
    } else if (f[0] == "ERROR" && f.size() == 3) {
      errors_[f[1]] = f[2];
    } else if (f[0] == "SHEET" && f.size() == 3) {
      sheets_[file][std::stoi(f[1])] = f[2];
    } else if (f[0] == "CELL" && f.size() == 6) {
      TReadCell cell{f[4], f[5], f[4] == "number" ? std::strtod(f[5].c_str(), nullptr) : 0};
      cells_[file][{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] = cell;
    }
  }
}

std::string TReadBack::Error(const std::string& file) const {
  auto it = errors_.find(file);
  if (it != errors_.end()) return it->second;
  // A file with neither an error nor a FILE line was never reached, so the whole script output is
  // given as the reason.
  return sheets_.count(file) ? "" : "not read: " + output_;
}

std::optional<TReadCell> TReadBack::Cell(const std::string& file, int sheet, int row, int column) const {
  const auto& cells = CellsOf(file);
  auto it = cells.find({sheet, row, column});
  if (it == cells.end()) return std::nullopt;
  return it->second;
}

std::string TReadBack::SheetName(const std::string& file, int sheet) const {
  auto it = sheets_.find(file);
  // The empty name for a missing sheet lets a caller count up from sheet 1 until the names run
  // out.
  if (it == sheets_.end() || !it->second.count(sheet)) return "";
  return it->second.at(sheet);
}

int TReadBack::CellCount(const std::string& file) const { return static_cast<int>(CellsOf(file).size()); }

const std::map<std::tuple<int, int, int>, TReadCell>& TReadBack::CellsOf(const std::string& file) const {
  // One shared empty map lets a reference be returned for an unknown file, so Cell then finds
  // nothing and CellCount gives 0.
  static const std::map<std::tuple<int, int, int>, TReadCell> none;
  auto it = cells_.find(file);
  return it == cells_.end() ? none : it->second;
}

std::string TemplatesOfTests() { return std::string(NUV2XLS_SOURCE_DIR) + "/tests/report/templates"; }
std::string FixtureTemplates() { return std::string(NUV2XLS_FIXTURES_DIR) + "/templates"; }
std::string ExampleTemplates() { return std::string(NUV2XLS_SOURCE_DIR) + "/examples/templates"; }

}  // namespace nuv2xls::test
