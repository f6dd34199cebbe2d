// Fills one template with telemetry values and saves it as a report.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Printer.h"
#include "report/BuildFailure.h"
#include "report/EventTableSource.h"
#include "telemetry/TelemetryLink.h"
#include "xls/ExcelFile.h"

namespace nuv2xls {

// Bounds of a defined name, 1-based as the facade gives them; all -1 when
// the name is not found.
struct TRangeBounds {
  int32_t LeftColumn = -1, TopRow = -1, RightColumn = -1, BottomRow = -1;
};

TRangeBounds FindNamedRange(TExcelFile& workbook, const std::u16string& name);
// The 1-based index of the first defined name equal to name; 0 when none is.
int FindDefinedName(TExcelFile& workbook, const std::u16string& name);

using TFacadeFactory = std::function<std::unique_ptr<TExcelFile>()>;

class TReportBuilder {
 public:
  // eventTables may be null: event tables then print "СОБЫТИЯ" and write nothing.
  // The link, the printer and the event tables are the caller's and must
  // outlive the builder; the format settings are copied.
  TReportBuilder(TTelemetryLink& link, TLinkHandle handle, TPrinter& printer, TFacadeFactory createFacade,
                 TEventTableSource* eventTables = nullptr, const TFormatSettings& format = TFormatSettings::Russian());

  // The error text of the build; empty on success.
  std::string BuildReport(const std::string& reportFile, const std::string& templateFile, int periodMinutes,
                          TDateTime reportTime);
  // Why the latest BuildReport failed (None after a success).
  TBuildFailure LastFailure() const { return lastFailure_; }

 private:
  void FillReport(TExcelFile& workbook, int periodMinutes, TDateTime reportTime);
  void WriteReportTime(TExcelFile& workbook, TDateTime reportTime);
  void FillCurrentValue(TExcelFile& workbook, const struct TLinkText& link, int row, int column);
  void FillEventTable(TExcelFile& workbook, const struct TLinkText& link, int row, int column, int periodMinutes,
                      TDateTime reportTime);
  void FillSeries(TExcelFile& workbook, const struct TLinkText& link, int nameIndex, int row, int column,
                  TDateTime reportTime, int32_t& stepSeconds);
  static std::string LinkPlace(TExcelFile& workbook, int nameIndex, const std::string& name);
  TVariant ValueCell(float value) const;
  float ReadValue(const struct TLinkText& link, const char* timeText, uint16_t parameter);
  void SaveReplacing(TExcelFile& workbook, const std::string& reportFile);

  TTelemetryLink& link_;
  TLinkHandle handle_;
  TPrinter& printer_;
  TFacadeFactory createFacade_;
  TEventTableSource* eventTables_;
  const TFormatSettings format_;
  bool eventViewCreated_ = false;
  TBuildFailure lastFailure_ = TBuildFailure::None;
};

}  // namespace nuv2xls
