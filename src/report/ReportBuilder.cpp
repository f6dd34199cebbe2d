#include "report/ReportBuilder.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "platform/Encoding.h"
#include "platform/ErrorText.h"
#include "report/LinkText.h"
#include "telemetry/ReportReads.h"

namespace nuv2xls {

namespace {

const char* const kNoData = "н/д";

class EReportSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EReportTemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool TemplateExists(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Opening a FIFO or a device would wait for a writer, or read without end:
// such a template fails its report instead of stopping the schedule.
void RequireRegularFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw EReportTemplateError("Cannot open file \"" + path + "\". Not a regular file");
}

} // namespace

TRangeBounds FindNamedRange(TExcelFile& workbook, const std::u16string& name) {
  const int count = workbook.DefinedNameCount();
  for (int i = 1; i <= count; ++i) {
    if (workbook.DefinedNameText(i) != name) continue;
    return {workbook.DefinedNameFirstColumn(i), workbook.DefinedNameFirstRow(i), workbook.DefinedNameLastColumn(i),
            workbook.DefinedNameLastRow(i)};
  }
  return {};
}

TReportBuilder::TReportBuilder(TTelemetryLink& link, TLinkHandle handle, TPrinter& printer,
                               TFacadeFactory createFacade, TEventTableSource* eventTables,
                               const TFormatSettings& format)
    : link_(link),
      handle_(handle),
      printer_(printer),
      createFacade_(std::move(createFacade)),
      eventTables_(eventTables),
      format_(format) {}

std::string TReportBuilder::BuildReport(const std::string& reportFile, const std::string& templateFile,
                                        int periodMinutes, TDateTime reportTime) {
  if (!TemplateExists(templateFile)) return "Файл шаблона не найден";
  std::string error;
  std::unique_ptr<TExcelFile> workbook;
  try {
    workbook = createFacade_();
    workbook->CreateWorkbook();
    RequireRegularFile(templateFile);
    workbook->LoadFromFile(templateFile);
    {
      TReportReads reads(link_, handle_);
      FillReport(*workbook, periodMinutes, reportTime);
    }
    SaveReplacing(*workbook, reportFile);
    printer_.d_printf("Выполнено без ошибок");
  } catch (const std::exception& e) {
    error = ExceptionErrorText(e);
  }
  if (workbook) workbook->ReleaseWorkbook();
  return error;
}

void TReportBuilder::FillReport(TExcelFile& workbook, int periodMinutes, TDateTime reportTime) {
  const int names = workbook.DefinedNameCount();
  const TRangeBounds timeCell = FindNamedRange(workbook, u"BTIME1");
  if (timeCell.LeftColumn != -1)
    workbook.PutCellValue(timeCell.TopRow, timeCell.LeftColumn, TVariant(format_.DateTimeToStr(reportTime)));

  int32_t stepSeconds = 0;  // carried from one series link to the next within a report
  for (int i = 1; i <= names; ++i) {
    if (Utf16ToUtf8(workbook.DefinedNameText(i)).find("LINK") == std::string::npos) continue;
    workbook.SelectSheet(workbook.DefinedNameSheet(i));
    const int row = workbook.DefinedNameFirstRow(i);
    const int column = workbook.DefinedNameFirstColumn(i);
    const TLinkText link = ParseLinkText(Utf16ToUtf8(workbook.CellCommentText(row, column)));
    switch (link.Form) {
      case TLinkForm::CurrentValue: FillCurrentValue(workbook, link, row, column); break;
      case TLinkForm::EventTable: FillEventTable(workbook, link, row, column, periodMinutes, reportTime); break;
      case TLinkForm::Series: FillSeries(workbook, link, i, row, column, reportTime, stepSeconds); break;
      case TLinkForm::None: break;
    }
  }
}

float TReportBuilder::ReadValue(const TLinkText& link, const char* timeText, uint16_t parameter) {
  const auto channel = static_cast<uint16_t>(link.Channel);
  const auto rtu = static_cast<uint16_t>(link.Rtu);
  const auto point = static_cast<uint16_t>(link.Point);
  if (link.IsCode("TT")) return link_.rlkAnalog(handle_, channel, rtu, point, timeText, parameter);
  if (link.IsCode("TI") || link.IsCode("PU")) {
    // A call that fills nothing leaves "no data".
    TAccumRecord record{};
    record.Value1 = record.Value2 = kNoDataSentinel;
    link_.rlkAccumFull(handle_, channel, rtu, point, &record, timeText);
    return link.IsCode("TI") ? record.Value2 : record.Value1;
  }
  return kNoDataSentinel;
}

TVariant TReportBuilder::ValueCell(float value) const {
  if (value < kNoDataSentinel) return TVariant(static_cast<double>(value));
  return TVariant(kNoData);  // also for a NaN
}

void TReportBuilder::FillCurrentValue(TExcelFile& workbook, const TLinkText& link, int row, int column) {
  if (link.IsCode("TC")) {
    const int16_t status = link_.rlkStatus(handle_, static_cast<uint16_t>(link.Channel),
                                           static_cast<uint16_t>(link.Rtu), static_cast<uint16_t>(link.Point));
    workbook.PutCellValue(row, column, TVariant(static_cast<int32_t>(status)));
    return;
  }
  workbook.PutCellValue(row, column, ValueCell(ReadValue(link, nullptr, 0)));
}

void TReportBuilder::FillEventTable(TExcelFile& workbook, const TLinkText& link, int row, int column,
                                    int periodMinutes, TDateTime reportTime) {
  printer_.d_printf("СОБЫТИЯ");
  if (!eventViewCreated_ && eventTables_) eventViewCreated_ = eventTables_->CreateEventLogView();
  if (!eventViewCreated_ || link.FilterField.empty()) return;
  eventTables_->LoadFilterFile(link.FilterName);
  eventTables_->SetTimeRange(reportTime, reportTime + periodMinutes / kMinutesPerDay);
  eventTables_->ReqBtnClick();
  printer_.d_printf("от " + format_.DateTimeToStr(eventTables_->StartTime()));
  printer_.d_printf("до " + format_.DateTimeToStr(eventTables_->EndTime()));
  const int count = eventTables_->RecordCount();
  printer_.d_printf("Кол-во = " + std::to_string(count));
  for (int k = 0; k < count; ++k) {
    const TEventRowTexts texts = eventTables_->Record(k);
    const int target = row + k - 1;  // the first event lands in the row above the link cell
    workbook.PutCellValue(target, column, TVariant(texts.DateText));
    workbook.PutCellValue(target, column + 1, TVariant(texts.NameText));
    workbook.PutCellValue(target, column + 2, TVariant(texts.StateText));
    workbook.PutCellValue(target, column + 3, TVariant(texts.TypeText));
    workbook.PutCellValue(target, column + 4, TVariant(texts.OperatorText));
  }
}

void TReportBuilder::FillSeries(TExcelFile& workbook, const TLinkText& link, int nameIndex, int row, int column,
                                TDateTime reportTime, int32_t& stepSeconds) {
  const TRangeBounds stepRange = FindNamedRange(workbook, u"BTIME" + Utf8ToUtf16(std::to_string(link.StepRange)));
  const std::string stepText = Utf16ToUtf8(workbook.CellCommentText(stepRange.TopRow, stepRange.LeftColumn));
  const int rows = workbook.DefinedNameLastRow(nameIndex) - row + 1;
  const int columns = workbook.DefinedNameLastColumn(nameIndex) - column + 1;
  ParseTimeStep(stepText, stepSeconds);
  const auto parameter = static_cast<uint16_t>(link.Parameter);
  int64_t j = 0;
  for (int c = 1; c <= columns; ++c) {
    for (int r = 1; r <= rows; ++r) {
      const TDateTime time = reportTime + static_cast<double>(j) * stepSeconds / kSecondsPerDay;
      const std::string timeText = format_.TimeText(time);
      workbook.PutCellValue(row + r - 1, column + c - 1, ValueCell(ReadValue(link, timeText.c_str(), parameter)));
      ++j;
    }
  }
}

// The report is written beside its final name and renamed over it only once
// the save has succeeded, so a failed build keeps the previous report.
void TReportBuilder::SaveReplacing(TExcelFile& workbook, const std::string& reportFile) {
  const std::string temporary = reportFile + ".tmp" + std::to_string(::getpid());
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  workbook.SaveToFile(temporary);
  std::filesystem::rename(temporary, reportFile, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw EReportSaveError("Cannot create file \"" + reportFile + "\". " + ec.message());
  }
}

} // namespace nuv2xls
