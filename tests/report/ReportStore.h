// A real telemetry store for the report tests, written with the store writer
// and read through the real SQLite link, whose values follow formulas the
// tests use to know what every cell must hold; and the reports read back by
// xlrd.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "StoreWriter.h"
#include "platform/DateTime.h"
#include "support/ShellWords.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls::test {

// The day the stores' archives cover (two days from its midnight) and the
// reports are built for.
TDateTime StoreDay();

// Archived values at whole minutes: distinct per point, archive and minute,
// exact as 32-bit floats.
double ArchivedAnalog(TStoreAddress a, int archive, int64_t utime);
double ArchivedAccumulator(TStoreAddress a, int64_t utime, bool second);
// Current values; 5:12:3 reads 0.1, which a cell gets widened from the float.
double CurrentAnalog(TStoreAddress a);
double CurrentAccumulator(TStoreAddress a, bool second);
int16_t CurrentStatus(TStoreAddress a);

// The analog, accumulator and status points the templates link to.
const std::vector<TStoreAddress>& StoreAnalogs();
const std::vector<TStoreAddress>& StoreAccumulators();
const std::vector<TStoreAddress>& StoreStatuses();
// "Выключатель Q<point>" and the like, for the event tables.
std::string StatusPointName(TStoreAddress a);

class TReportStore {
 public:
  // A store at path; with events, status changes of every status point
  // through the day, every 37 minutes.
  TReportStore(const std::string& path, bool withEvents, const std::function<void(TStoreWriter&)>& more = {});
  ~TReportStore();

  TTelemetryLink& Link() { return *link_; }
  TLinkHandle Handle() const { return handle_; }
  const StatusClassCatalogue& Classes() const { return classes_; }

 private:
  std::unique_ptr<TTelemetryLink> link_;
  TLinkHandle handle_ = 0;
  StatusClassCatalogue classes_;
};

// One folder for a test: program folder with Reports/Filters and the
// example filter, removed at the end.
class TReportHome {
 public:
  TReportHome();
  ~TReportHome();
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct TReadCell {
  std::string Kind;  // "text", "number", "other"
  std::string Text;  // the text, or the number as Python's repr
  double Number = 0;
};

// Every cell of workbooks as xlrd reads them (rows, columns, sheets 1-based).
class TReadBack {
 public:
  explicit TReadBack(const std::vector<std::string>& files);

  bool Readable(const std::string& file) const { return errors_.count(file) == 0 && sheets_.count(file) != 0; }
  std::string Error(const std::string& file) const;
  std::optional<TReadCell> Cell(const std::string& file, int sheet, int row, int column) const;
  std::string SheetName(const std::string& file, int sheet) const;
  int CellCount(const std::string& file) const;
  // (sheet, row, column) -> cell, of one file.
  const std::map<std::tuple<int, int, int>, TReadCell>& CellsOf(const std::string& file) const;
  const std::string& Output() const { return output_; }

 private:
  std::string output_;
  std::map<std::string, std::string> errors_;
  std::map<std::string, std::map<int, std::string>> sheets_;
  std::map<std::string, std::map<std::tuple<int, int, int>, TReadCell>> cells_;
};

std::string TemplatesOfTests();  // tests/report/templates
std::string FixtureTemplates();  // the shared fixtures' templates
std::string ExampleTemplates();  // examples/templates

// Runs a command through the shell; its standard output, and the exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);

}  // namespace nuv2xls::test
