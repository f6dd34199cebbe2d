#include "task/Schedule.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <vector>

#include "platform/FileEnum.h"
#include "platform/Paths.h"
#include "task/Retention.h"
#include "task/ScheduleTimes.h"

namespace nuv2xls {

namespace {

const char kSeparator[] = "--------------";

std::string ErrorText(const std::exception& e) { return DisplayText(e.what()); }

} // namespace

TReportSchedule::TReportSchedule(TTaskContext& context)
    : context_(context),
      printer_(*context.Printer),
      clock_(*context.Clock),
      reportsFolder_(JoinPath(context.ProgramFolder, "Reports")),
      templateFolder_(JoinPath(reportsFolder_, "Templates")) {}

int TReportSchedule::StopRequested() { return context_.ConsoleKey ? context_.ConsoleKey->ReadKey() : 0; }

void TReportSchedule::Run(TStopWait& stopEvent) {
  context_.Templates.clear();
  context_.Builder->ResetEventLogView();
  firstPass_ = true;
  int64_t timeout = kFirstTimeoutMs;
  wakeInstantMs_ = clock_.NowUnixMs() + timeout;
  awaitedInGap_ = false;
  for (;;) {
    if (StopRequested() != 0) break;
    const TWaitResult result = stopEvent.Wait(timeout);
    if (result == TWaitResult::Signalled) break;
    if (result == TWaitResult::Failed) {
      printer_.d_printf(std::string("Ошибка ожидания события остановки: ") + std::strerror(errno));
      break;
    }
    // A wait may end a little before its instant: wait out the rest.
    const int64_t early = wakeInstantMs_ - clock_.NowUnixMs();
    if (early > 0) {
      timeout = early;
      continue;
    }
    if (firstPass_ && !FirstPass()) break;
    Pass();
    timeout = NextTimeout();
  }
  context_.Builder->ReleaseEventLogView();
}

bool TReportSchedule::FirstPass() {
  const std::string iniPath = JoinPath(context_.ProgramFolder, "nuv2xls.ini");
  context_.SettingsFileFound = FileExists(iniPath);
  printer_.d_printf(context_.SettingsFileFound ? "Считан Ini-файл: " + DisplayText(iniPath)
                                               : "Ini-файл отсутствует (" + DisplayText(iniPath) + ")");
  if (!LoadTemplates()) return false;

  options_ = ReadScheduleOptions(context_.Arguments, printer_);
  printer_.d_printf("Задержка формирования отчетов: " + std::to_string(options_.DelaySeconds) + "c");
  printer_.d_printf("Период хранения отчетов: " + std::to_string(options_.RetentionDays) + "дн");

  lastSweepDate_ = std::floor(clock_.NowLocal());
  printer_.d_printf("Поиск устаревших отчетов…");
  Sweep(true);

  classesLoaded_ = LoadClasses();
  printer_.d_printf(kSeparator);
  printer_.d_printf("При первом запуске формируем отчеты за прошедшие периоды…");
  return true;
}

bool TReportSchedule::LoadClasses() {
  printer_.d_printf("Считываем классы ТС");
  try {
    LoadStatusClasses(context_.StatusClasses, *context_.Link, context_.Connection);
    return true;
  } catch (const std::exception& e) {
    printer_.d_printf(" [ERR] Считывание классов ТС: " + ErrorText(e));
    printer_.d_printf("Классы ТС будут считаны повторно при следующем проходе");
    return false;
  }
}

bool TReportSchedule::LoadTemplates() {
  const std::string shown = DisplayText(templateFolder_);
  printer_.d_printf("Загрузка шаблонов (\"" + shown + "\")");
  std::vector<TFileEntry> entries;
  switch (EnumerateFiles(templateFolder_, "*.xls", entries)) {
    case TEnumStatus::Ok: break;
    case TEnumStatus::NotFound:
    case TEnumStatus::NotAFolder:
      printer_.d_printf("Отсутствует каталог \"" + shown + "\"");
      return false;
    case TEnumStatus::Unreadable:
      printer_.d_printf("Нет доступа к каталогу \"" + shown + "\": " + std::strerror(errno));
      return false;
  }
  minimalPeriod_ = 31536000;
  context_.Templates.clear();
  for (const TFileEntry& entry : entries) {
    const std::string name = DisplayText(entry.Name);
    printer_.d_printf(name);
    if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
    int64_t shift = 0;
    const int64_t period = ParseTemplateName(entry.Name, shift);
    if (period == -1) continue;
    if (period < 1 || period > INT32_MAX) {
      printer_.d_printf("Шаблон \"" + name + "\" пропущен: период " + std::to_string(period) +
                        " мин вне пределов от 1 до 2147483647 мин");
      continue;
    }
    const bool first = context_.Templates.empty();
    context_.Templates.push_back({static_cast<int32_t>(period), static_cast<int32_t>(shift), entry.Name});
    printer_.d_printf("Шаблон \"" + name + "\", Период " + std::to_string(period) + " мин, Сдвиг " +
                      std::to_string(shift) + " мин");
    if (first || period < minimalPeriod_) minimalPeriod_ = period;
    if (shift > 0 && shift < minimalPeriod_) minimalPeriod_ = shift;
    printer_.d_printf("Минимальный период: " + std::to_string(minimalPeriod_) + "мин");
  }
  if (context_.Templates.empty()) {
    printer_.d_printf("Отсутствуют файлы шаблонов");
    return false;
  }
  return true;
}

TDateTime TReportSchedule::PassTime() {
  const int64_t now = clock_.NowUnixMs();
  // In a skipped hour the wall clock jumps over the awaited boundary: the pass
  // runs for that boundary, so that the period ending there is reported.
  if (awaitedInGap_ && now >= wakeInstantMs_)
    return awaitedBoundary_ + MsToDateTime(now - wakeInstantMs_);
  return TClock::LocalDateTimeOfUnixMs(now - int64_t{options_.DelaySeconds} * 1000);
}

void TReportSchedule::Pass() {
  // The event log view copies the catalogue when it is made: a catalogue read
  // late gets a new view.
  if (!firstPass_ && !classesLoaded_) {
    classesLoaded_ = LoadClasses();
    if (classesLoaded_) context_.Builder->ResetEventLogView();
  }
  for (const TTemplate& t : context_.Templates) {
    try {
      RunTemplate(t, PassTime());
    } catch (const std::exception& e) {
      printer_.d_printf(" [ERR] " + DisplayText(t.FileName) + ": " + ErrorText(e));
    } catch (...) {
      printer_.d_printf(" [ERR] " + DisplayText(t.FileName) + ": неизвестная ошибка");
    }
  }
  firstPass_ = false;
  SweepIfNewDay();
}

void TReportSchedule::RunTemplate(const TTemplate& t, TDateTime now) {
  const int32_t period = t.Period;
  if (!firstPass_ && !IsDue(period, now - t.Shift / kMinutesPerDay)) return;
  const TDateTime reportTime =
      firstPass_ ? FirstPassReportTime(now, period, t.Shift) : now - period / kMinutesPerDay;

  const std::string folder = ReportFolderOf(reportsFolder_, t);
  if (::mkdir(folder.c_str(), 0777) != 0 && (errno != EEXIST || !FolderExists(folder)))
    printer_.d_printf(" [ERR] Не удалось создать каталог \"" + DisplayText(folder) + "\": " + std::strerror(errno));
  printer_.d_printf("Загрузка данных для отчета \"" + DisplayText(t.FileName) + "\"");
  const std::string reportFile = JoinPath(folder, FormatDateTime(StampFormat(period), reportTime) + ".xls");

  // A period lying wholly in a skipped hour has no data and no report.
  if (!firstPass_) {
    const int64_t from = clock_.NowUnixMs() - int64_t{400} * 86400000;
    const TDateTime start = std::floor(reportTime * kMinutesPerDay) / kMinutesPerDay;
    if (FirstInstantReaching(start, from) == FirstInstantReaching(start + period / kMinutesPerDay, from)) {
      printer_.d_printf("Отчет за пропущенное при переводе часов время не формируется: " + DisplayText(reportFile));
      return;
    }
  }

  const std::string error =
      context_.Builder->BuildReport(reportFile, JoinPath(templateFolder_, t.FileName), period, reportTime);
  std::string line;
  if (error.empty()) {
    line = "Сформирован файл: " + DisplayText(reportFile);
    if (context_.SettingsFileFound) {
      printer_.d_printf("Отправка на почту...");
      try {
        printer_.d_printf(context_.Mailer ? context_.Mailer->MailReport(reportFile)
                                          : "Отправка почты недоступна в этой сборке");
      } catch (const std::exception& e) {
        printer_.d_printf(" [ERR] Отправка на почту: " + ErrorText(e));
      }
    }
  } else {
    line = " [ERR] " + DisplayText(error);
  }
  char serverTime[kSystemTimeBufferSize] = {0};
  context_.Link->rlkSystemTime(context_.Connection, serverTime, 0);
  printer_.d_printf(line);
}

void TReportSchedule::Sweep(bool reportNone) {
  const TDateTime threshold = lastSweepDate_ - options_.RetentionDays;
  try {
    const int n = DeleteOutdatedReports(context_.Templates, reportsFolder_, threshold, printer_, clock_);
    if (n > 0) printer_.d_printf("Удалено устаревших отчетов: " + std::to_string(n));
    else if (reportNone) printer_.d_printf("Устаревших отчетов не найдено");
  } catch (const std::exception& e) {
    printer_.d_printf(" [ERR] Удаление устаревших отчетов: " + ErrorText(e));
  }
}

void TReportSchedule::SweepIfNewDay() {
  const TDateTime today = std::floor(clock_.NowLocal());
  if (today <= lastSweepDate_) return;
  lastSweepDate_ = today;
  Sweep(false);
}

int64_t TReportSchedule::NextTimeout() {
  const int64_t stepMs = WakeStepMs(minimalPeriod_);
  const int64_t delayMs = int64_t{options_.DelaySeconds} * 1000;
  const int64_t now = clock_.NowUnixMs();
  const TDateTime passTime = PassTime();
  awaitedBoundary_ = NextBoundary(passTime, stepMs);
  wakeInstantMs_ = FirstInstantReaching(awaitedBoundary_, now - delayMs, &awaitedInGap_) + delayMs;
  int64_t timeout = wakeInstantMs_ - now;
  if (timeout < 0) timeout = 0;
  // Local time rules that move the clock by more than a few hours: never an absurd wait.
  if (timeout > stepMs + 3 * 3600000) {
    timeout = stepMs;
    wakeInstantMs_ = now + timeout;
    awaitedInGap_ = false;
  }
  printer_.d_printf("Следующий запуск через: " + WaitText(timeout));
  printer_.d_printf(kSeparator);
  return timeout;
}

} // namespace nuv2xls
