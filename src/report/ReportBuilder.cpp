#include "report/ReportBuilder.h"

#include <unistd.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <algorithm>
#include <vector>

#include "platform/Encoding.h"
#include "platform/ErrorText.h"
#include "report/CellAddress.h"
#include "report/LinkText.h"
#include "report/ShortestFloat.h"
#include "report/TemporaryReportFile.h"
#include "telemetry/TelemetryError.h"
#include "telemetry/TelemetryReads.h"

namespace nuv2xls {

namespace {

const char* const kNoData = "н/д";

// A link that failed: the error text of the failure with the link's place,
// and whether the failure came from the telemetry reads.
class ELinkFailure : public std::runtime_error {
 public:
  ELinkFailure(const std::string& text, bool telemetry) : std::runtime_error(text), Telemetry(telemetry) {}
  bool Telemetry;
};

TDateTime WholeSecond(TDateTime time) {
  const long long ms = std::llround(time * static_cast<double>(kMSecsPerDay));
  return static_cast<double>(ms - ms % 1000) / static_cast<double>(kMSecsPerDay);
}

class EReportSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EReportTemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a series of the code reads; a code that no series reads reads nothing.
TSeriesValue SeriesValueOf(TLinkRead read) {
  switch (read) {
    case TLinkRead::AccumSecond: return TSeriesValue::AccumTotal;
    case TLinkRead::AccumFirst: return TSeriesValue::AccumReading;
    case TLinkRead::Analog:
    case TLinkRead::Status:
    case TLinkRead::EventTable: break;
  }
  return TSeriesValue::Analog;
}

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

}  // namespace

int FindDefinedName(TExcelFile& workbook, const std::u16string& name) {
  const int count = workbook.DefinedNameCount();
  for (int i = 1; i <= count; ++i)
    if (workbook.DefinedNameText(i) == name) return i;
  return 0;
}

TRangeBounds FindNamedRange(TExcelFile& workbook, const std::u16string& name) {
  const int i = FindDefinedName(workbook, name);
  if (i == 0) return {};
  return {workbook.DefinedNameFirstColumn(i), workbook.DefinedNameFirstRow(i), workbook.DefinedNameLastColumn(i),
          workbook.DefinedNameLastRow(i)};
}

TReportBuilder::TReportBuilder(TTelemetryLink& link, TLinkHandle handle, TPrinter& printer, TFacadeFactory createFacade,
                               TEventTableSource* eventTables, const TFormatSettings& format)
    : link_(link),
      handle_(handle),
      printer_(printer),
      createFacade_(std::move(createFacade)),
      eventTables_(eventTables),
      format_(format) {}

std::string TReportBuilder::BuildReport(const std::string& reportFile, const std::string& templateFile,
                                        int periodMinutes, TDateTime reportTime) {
  lastFailure_ = TBuildFailure::Template;
  if (!TemplateExists(templateFile)) return "Файл шаблона не найден";
  lastFailure_ = TBuildFailure::None;
  std::string error;
  std::unique_ptr<TExcelFile> workbook;
  try {
    workbook = createFacade_();
    workbook->CreateWorkbook();
    RequireRegularFile(templateFile);
    workbook->LoadFromFile(templateFile);
    {
      TTelemetryReads reads(link_, handle_);
      if (const std::string warning = link_.TakeWarning(); !warning.empty()) printer_.w_printf(warning);
      FillReport(*workbook, periodMinutes, reportTime);
    }
    SaveReplacing(*workbook, reportFile);
    printer_.d_printf("Выполнено без ошибок");
  } catch (const ELinkFailure& e) {
    error = e.what();
    lastFailure_ = e.Telemetry ? TBuildFailure::Passing : TBuildFailure::Template;
  } catch (const ETelemetryError& e) {
    error = ExceptionErrorText(e);
    lastFailure_ = TBuildFailure::Passing;
  } catch (const EReportSaveError& e) {
    error = ExceptionErrorText(e);
    lastFailure_ = TBuildFailure::Passing;
  } catch (const std::exception& e) {
    error = ExceptionErrorText(e);
    lastFailure_ = TBuildFailure::Template;
  }
  if (workbook) workbook->ReleaseWorkbook();
  return error;
}

void TReportBuilder::FillReport(TExcelFile& workbook, int periodMinutes, TDateTime reportTime) {
  const int names = workbook.DefinedNameCount();
  WriteReportTime(workbook, reportTime);

  int32_t stepSeconds = 0;  // carried from one series link to the next within a report
  for (int i = 1; i <= names; ++i) {
    const std::string name = Utf16ToUtf8(workbook.DefinedNameText(i));
    if (name.find("LINK") == std::string::npos) continue;
    try {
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
    } catch (const std::exception& e) {
      const bool telemetry = dynamic_cast<const ETelemetryError*>(&e) != nullptr;
      throw ELinkFailure(ExceptionErrorText(e, LinkPlace(workbook, i, name)), telemetry);
    }
  }
}

// "LINK7, Отчет!B5": the name and the top-left cell of a link, for an error
// text an operator can follow to the template.
std::string TReportBuilder::LinkPlace(TExcelFile& workbook, int nameIndex, const std::string& name) {
  try {
    const int row = workbook.DefinedNameFirstRow(nameIndex);
    const int column = workbook.DefinedNameFirstColumn(nameIndex);
    if (row < 1 || column < 1) return name;
    return name + ", " +
           SheetCellText(Utf16ToUtf8(workbook.SheetName(workbook.DefinedNameSheet(nameIndex))), row, column);
  } catch (const std::exception&) {
    return name;
  }
}

// The report time goes to BTIME1's own sheet, whichever sheet the template
// left active. A name that refers to no sheet (a formula) writes where the
// active sheet is, and fails there as a name without a cell does.
void TReportBuilder::WriteReportTime(TExcelFile& workbook, TDateTime reportTime) {
  const int name = FindDefinedName(workbook, u"BTIME1");
  if (name == 0) return;
  const int sheet = workbook.DefinedNameSheet(name);
  if (sheet >= 1) workbook.SelectSheet(sheet);
  workbook.PutCellValue(workbook.DefinedNameFirstRow(name), workbook.DefinedNameFirstColumn(name),
                        TVariant(format_.DateTimeToStr(reportTime)));
}

float TReportBuilder::ReadValue(const TLinkText& link, const char* timeText, uint16_t parameter) {
  const TLinkCode* code = link.ValueCode();
  if (!code) return kNoDataSentinel;
  const auto channel = static_cast<uint16_t>(link.Channel);
  const auto rtu = static_cast<uint16_t>(link.Rtu);
  const auto point = static_cast<uint16_t>(link.Point);
  switch (code->Read) {
    case TLinkRead::Analog: return link_.rlkAnalog(handle_, channel, rtu, point, timeText, parameter);
    case TLinkRead::AccumSecond:
    case TLinkRead::AccumFirst: {
      // A call that fills nothing leaves "no data".
      TAccumRecord record{};
      record.Value1 = record.Value2 = kNoDataSentinel;
      link_.rlkAccumFull(handle_, channel, rtu, point, &record, timeText);
      return code->Read == TLinkRead::AccumSecond ? record.Value2 : record.Value1;
    }
    case TLinkRead::Status:
    case TLinkRead::EventTable: break;
  }
  return kNoDataSentinel;
}

TVariant TReportBuilder::ValueCell(float value) const {
  if (value < kNoDataSentinel) return TVariant(ShortestDecimal(value));
  return TVariant(kNoData);  // also for a NaN
}

void TReportBuilder::FillCurrentValue(TExcelFile& workbook, const TLinkText& link, int row, int column) {
  const TLinkCode* code = link.ValueCode();
  if (code && code->Read == TLinkRead::Status) {
    const int16_t status = link_.rlkStatus(handle_, static_cast<uint16_t>(link.Channel),
                                           static_cast<uint16_t>(link.Rtu), static_cast<uint16_t>(link.Point));
    workbook.PutCellValue(row, column, TVariant(static_cast<int32_t>(status)));
    return;
  }
  workbook.PutCellValue(row, column, ValueCell(ReadValue(link, nullptr, 0)));
}

void TReportBuilder::FillEventTable(TExcelFile& workbook, const TLinkText& link, int row, int column, int periodMinutes,
                                    TDateTime reportTime) {
  printer_.d_printf("СОБЫТИЯ");
  if (!eventViewCreated_ && eventTables_) eventViewCreated_ = eventTables_->CreateEventLogView();
  if (!eventViewCreated_ || link.FilterField.empty()) return;
  eventTables_->LoadFilterFile(link.FilterName);
  // The period is half-open, [start, end), from the whole second of the
  // boundary: an event at the boundary belongs to the report it opens, and
  // the wake-up's milliseconds do not move it.
  const TDateTime start = WholeSecond(reportTime);
  eventTables_->SetTimeRange(start, start + periodMinutes / kMinutesPerDay);
  eventTables_->ReqBtnClick();
  printer_.d_printf("от " + format_.DateTimeToStr(eventTables_->StartTime()));
  printer_.d_printf("до " + format_.DateTimeToStr(eventTables_->EndTime()));
  const int count = eventTables_->RecordCount();
  printer_.d_printf("Кол-во = " + std::to_string(count));
  // The first event lands in the row above the link cell. Rows past the
  // sheet's last take nothing: its last row then says how many were left out.
  const int lastRow = workbook.SheetLastRow();
  const int firstRow = row - 1;
  const int rowsLeft = firstRow < 1 ? count : lastRow - firstRow + 1;
  const bool cut = count > rowsLeft;
  const int written = cut ? rowsLeft - 1 : count;
  for (int k = 0; k < written; ++k) {
    const TEventRowTexts texts = eventTables_->Record(k);
    const int target = firstRow + k;
    workbook.PutCellValue(target, column, TVariant(texts.DateText));
    workbook.PutCellValue(target, column + 1, TVariant(texts.NameText));
    workbook.PutCellValue(target, column + 2, TVariant(texts.StateText));
    workbook.PutCellValue(target, column + 3, TVariant(texts.TypeText));
    workbook.PutCellValue(target, column + 4, TVariant(texts.OperatorText));
  }
  if (cut) {
    const std::string note = "Не поместилось на лист событий: " + std::to_string(count - written);
    workbook.PutCellValue(lastRow, column, TVariant(note));
    printer_.d_printf(note);
  }
}

void TReportBuilder::FillSeries(TExcelFile& workbook, const TLinkText& link, int nameIndex, int row, int column,
                                TDateTime reportTime, int32_t& stepSeconds) {
  const TRangeBounds stepRange = FindNamedRange(workbook, u"BTIME" + Utf8ToUtf16(std::to_string(link.StepRange)));
  const std::string stepText = Utf16ToUtf8(workbook.CellCommentText(stepRange.TopRow, stepRange.LeftColumn));
  const int rows = workbook.DefinedNameLastRow(nameIndex) - row + 1;
  const int columns = workbook.DefinedNameLastColumn(nameIndex) - column + 1;
  const bool stepGiven = ParseTimeStep(stepText, stepSeconds);
  if (rows <= 0 || columns <= 0) return;
  // Every cell read at the same time would show one value many times over,
  // as if it were a series.
  if (stepSeconds == 0 && static_cast<int64_t>(rows) * columns > 1) {
    const std::string range = "BTIME" + std::to_string(link.StepRange);
    throw EReportTemplateError(stepGiven ? "the time step of " + range +
                                               " is 0 s: every value would be read at "
                                               "the report time"
                                         : "the series has no time step: no comment \"" + range + ":seconds\" at " +
                                               range + "'s place on this sheet, and no series before it gave one");
  }
  const auto parameter = static_cast<uint16_t>(link.Parameter);
  const TLinkCode* code = link.ValueCode();
  const bool read = code && code->InSeries;
  const TSeriesValue what = SeriesValueOf(code ? code->Read : TLinkRead::Analog);
  // Cells are read a sheet column's worth at a time (one range query each), so
  // that a range of any size keeps its texts and values in bounded memory.
  constexpr int64_t kChunk = 65536;
  const int64_t cells = static_cast<int64_t>(rows) * columns;
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  std::vector<float> values;
  for (int64_t first = 0; first < cells; first += kChunk) {
    const int count = static_cast<int>(std::min(kChunk, cells - first));
    values.assign(count, kNoDataSentinel);
    if (read) {
      // The cells' time texts, down the first column and on at the top of the next.
      texts.resize(count);
      pointers.resize(count);
      for (int k = 0; k < count; ++k) {
        texts[k] = format_.TimeText(reportTime + static_cast<double>(first + k) * stepSeconds / kSecondsPerDay);
        pointers[k] = texts[k].c_str();
      }
      link_.ReadArchiveSeries(handle_, what, static_cast<uint16_t>(link.Channel), static_cast<uint16_t>(link.Rtu),
                              static_cast<uint16_t>(link.Point), parameter, pointers.data(), count, values.data());
    }
    for (int k = 0; k < count; ++k) {
      const int64_t j = first + k;
      workbook.PutCellValue(row + static_cast<int>(j % rows), column + static_cast<int>(j / rows),
                            ValueCell(values[k]));
    }
  }
}

namespace {

// The cause that a failure of the workbook layer gives after the file it
// names, e.g. "No space left on device" of "Cannot seek in file "<file>": No
// space left on device"; empty when the message names another file.
std::string CauseAfterFile(const std::string& message, const std::string& file) {
  const std::string quoted = "\"" + file + "\"";
  const size_t at = message.find(quoted);
  if (at == std::string::npos) return {};
  size_t from = at + quoted.size();
  while (from < message.size() && (message[from] == ':' || message[from] == '.' || message[from] == ' ')) ++from;
  return message.substr(from);
}

}  // namespace

// The report is written beside its final name and renamed over it only once
// the save has succeeded, so a failed build keeps the previous report. A
// failure names the report, not the temporary file, and gives the cause.
void TReportBuilder::SaveReplacing(TExcelFile& workbook, const std::string& reportFile) {
  const std::string temporary = TemporaryReportPath(reportFile, ::getpid());
  const auto fail = [&](const std::string& cause) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw EReportSaveError("Cannot write the report \"" + reportFile + "\": " + cause);
  };
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  try {
    workbook.SaveToFile(temporary);
  } catch (const std::exception& e) {
    const std::string cause = CauseAfterFile(e.what(), temporary);
    if (cause.empty()) throw;
    fail(cause);
  }
  std::filesystem::rename(temporary, reportFile, ec);
  if (ec) fail(ec.message());
}

}  // namespace nuv2xls
