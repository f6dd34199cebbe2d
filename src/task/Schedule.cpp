#include "task/Schedule.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "mail/MailReport.h"
#include "platform/FileEnum.h"
#include "platform/Paths.h"
#include "task/CatchUp.h"
#include "task/Retention.h"
#include "task/ScheduleTimes.h"

namespace nuv2xls {

namespace {

const char kSeparator[] = "--------------";
const TDateTime kFirstCalendarDay = -693593;  // 1 January of year 1
constexpr int64_t kLateMs = kPassToleranceMs;

const char kStepTimeFormat[] = "dd.mm.yyyy hh:nn:ss";

std::string ErrorText(const std::exception& e) { return DisplayText(e.what()); }

std::string LocalTimeText(const char* format, int64_t unixMs) {
  return FormatDateTime(format, TClock::LocalDateTimeOfUnixMs(unixMs));
}

// A mail result line at the rank of what it says: recipients lost, or a
// message waiting for another try, stand out in the journal.
void PrintMailLine(TPrinter& printer, const std::string& line) {
  switch (MailResultKind(line)) {
    case TMailLineKind::Error: printer.f_printf(line); break;
    case TMailLineKind::Warning: printer.w_printf(line); break;
    case TMailLineKind::Note: printer.d_printf(line); break;
  }
}

// The mailer's text, CR LF after each line, as one log entry per line.
template <typename TCall>
void PrintMailLines(TPrinter& printer, TCall call) {
  std::string text;
  try {
    text = call();
  } catch (const std::exception& e) {
    text = " [ERR] Отправка на почту: " + ErrorText(e);
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) PrintMailLine(printer, text.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace

// templateFolder_ is built from reportsFolder_, and members are initialised in the order of their
// declaration, so the class must declare reportsFolder_ first. Printer and Clock are dereferenced
// here and must not be null.
TReportSchedule::TReportSchedule(TTaskContext& context)
    : context_(context),
      printer_(*context.Printer),
      clock_(*context.Clock),
      reportsFolder_(JoinPath(context.ProgramFolder, "Reports")),
      templateFolder_(JoinPath(reportsFolder_, "Templates")) {}

// Without a console the answer is 0, which Run takes as no request; any other value ends the
// schedule.
int TReportSchedule::StopRequested() { return context_.ConsoleKey ? context_.ConsoleKey->ReadKey() : 0; }

bool TReportSchedule::Run(TStopWait& stopEvent) {
  context_.Templates.clear();
  context_.Builder->ResetEventLogView();
  firstPass_ = true;
  stopSeen_ = false;
  int64_t timeout = kFirstTimeoutMs;
  wakeInstantMs_ = clock_.NowUnixMs() + timeout;
  bool asked = false;
  for (;;) {
    if (StopRequested() != 0) {
      asked = true;
      break;
    }
    const int64_t before = clock_.NowUnixMs();
    const TWaitResult result = stopEvent.Wait(timeout);
    if (result == TWaitResult::Signalled) {
      asked = true;
      break;
    }
    if (result == TWaitResult::Failed) {
      printer_.d_printf(std::string("Ошибка ожидания события остановки: ") + std::strerror(errno));
      break;
    }
    // The wait ends when the wall clock is set: a clock set back is said.
    const int64_t after = clock_.NowUnixMs();
    if (after < before)
      printer_.w_printf("Системные часы переведены назад: перед ожиданием было " +
                        LocalTimeText(kStepTimeFormat, before) + ", теперь " + LocalTimeText(kStepTimeFormat, after) +
                        "; периоды, отчеты которых уже сформированы, не повторяются");
    // A wait may end before its instant (a little, or a clock set back):
    // wait out the rest on the clock as it now reads.
    const int64_t early = wakeInstantMs_ - after;
    if (early > 0) {
      timeout = early;
      continue;
    }
    if (firstPass_ && !FirstPass()) break;
    Pass(&stopEvent);
    if (stopSeen_) {
      asked = true;
      break;
    }
    timeout = NextTimeout();
  }
  context_.Builder->ReleaseEventLogView();
  return asked;
}

bool TReportSchedule::FirstPass() {
  const std::string iniPath = JoinPath(context_.ProgramFolder, "nuv2xls.ini");
  context_.SettingsFileFound = FileExists(iniPath);
  printer_.d_printf(context_.SettingsFileFound ? "Считан Ini-файл: " + DisplayText(iniPath)
                                               : "Ini-файл отсутствует (" + DisplayText(iniPath) + ")");
  // The template list comes first because both clean-ups below find their folders through it.
  if (!LoadTemplates()) return false;

  // Must precede the sweep, whose threshold needs RetentionDays.
  options_ = ReadScheduleOptions(context_.Arguments, printer_);
  printer_.d_printf("Задержка формирования отчетов: " + std::to_string(options_.DelaySeconds) + "c");
  printer_.d_printf("Период хранения отчетов: " + std::to_string(options_.RetentionDays) + "дн");

  // Midnight of today. Sweep and CatchUpTemplate count the retention period back from it, so it
  // has to be set before either runs.
  lastSweepDate_ = std::floor(clock_.NowLocal());
  printer_.d_printf("Поиск устаревших отчетов…");
  Sweep(true);
  const int leftovers = DeleteLeftoverSaves(context_.Templates, reportsFolder_);
  if (leftovers > 0) printer_.d_printf("Удалено временных файлов прерванных сохранений: " + std::to_string(leftovers));

  // A failure here does not stop the schedule: the flag makes later passes try again.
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
    printer_.w_printf("Классы ТС будут считаны повторно при следующем проходе");
    return false;
  }
}

bool TReportSchedule::LoadTemplates() {
  const std::string shown = DisplayText(templateFolder_);
  printer_.d_printf("Загрузка шаблонов (\"" + shown + "\")");
  std::vector<TFileEntry> entries;
  switch (EnumerateFiles(templateFolder_, "*.xls*", entries)) {
    case TEnumStatus::Ok: break;
    case TEnumStatus::NotFound:
    case TEnumStatus::NotAFolder: printer_.d_printf("Отсутствует каталог \"" + shown + "\""); return false;
    case TEnumStatus::Unreadable:
      printer_.d_printf("Нет доступа к каталогу \"" + shown + "\": " + std::strerror(errno));
      return false;
  }
  minimalPeriod_ = 31536000;
  context_.Templates.clear();
  for (const TFileEntry& entry : entries) {
    if (WorkbookExtension(entry.Name).empty()) continue;  // "*.xls*" also finds other names
    const std::string name = DisplayText(entry.Name);
    printer_.d_printf(name);
    if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
    int64_t shift = 0;
    const int64_t period = ParseTemplateName(entry.Name, shift);
    if (period == -1) {
      printer_.w_printf("Файл \"" + name + "\" не принят как шаблон: " + DisplayText(TemplateNameFault(entry.Name)));
      continue;
    }
    if (!AcceptTemplate(entry.Name, period, shift)) continue;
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

// Whether a parsed template can be scheduled; the shift may be reduced.
bool TReportSchedule::AcceptTemplate(const std::string& fileName, int64_t period, int64_t& shift) {
  const std::string name = DisplayText(fileName);
  if (period < 1 || period > INT32_MAX) {
    printer_.d_printf("Шаблон \"" + name + "\" пропущен: период " + std::to_string(period) +
                      " мин вне пределов от 1 до 2147483647 мин");
    return false;
  }
  // Report times must stay dates of the calendar for the file names.
  const TDateTime lastStart = FirstPassReportTime(clock_.NowLocal(), static_cast<int32_t>(period), 0);
  if (lastStart - period / kMinutesPerDay < kFirstCalendarDay) {
    printer_.d_printf("Шаблон \"" + name + "\" пропущен: период " + std::to_string(period) +
                      " мин выводит время отчета за пределы календаря");
    return false;
  }
  // One report folder per template: names that differ only in letter case
  // (or only in the extension) would share it.
  const std::string folder = FoldLetterCase(DisplayText(ReportFolderOf("", {0, 0, fileName})));
  for (const TTemplate& other : context_.Templates) {
    if (FoldLetterCase(DisplayText(ReportFolderOf("", other))) != folder) continue;
    const bool sameExtension =
        FoldLetterCase(WorkbookExtension(fileName)) == FoldLetterCase(WorkbookExtension(other.FileName));
    printer_.d_printf(
        "Шаблон \"" + name + "\" пропущен: его каталог отчетов совпадает с каталогом шаблона \"" +
        DisplayText(other.FileName) + "\"" +
        (sameExtension ? " (имена отличаются только регистром букв)" : " (имена отличаются только расширением)"));
    return false;
  }
  if (shift >= period) {
    const int64_t reduced = shift % period;
    printer_.d_printf("Шаблон \"" + name + "\": сдвиг " + std::to_string(shift) + " мин не меньше периода " +
                      std::to_string(period) + " мин, принят сдвиг " + std::to_string(reduced) + " мин");
    shift = reduced;
  }
  return true;
}

// The current time less the delay, called now′ below: with a delay of 300 s, 10:05:00 counts as
// 10:00:00, so a boundary is handled 300 s after it. The delay is taken off in Unix time, before
// the conversion, so a clock change in between does not distort it.
TDateTime TReportSchedule::PassTime() {
  return TClock::LocalDateTimeOfUnixMs(clock_.NowUnixMs() - int64_t{options_.DelaySeconds} * 1000);
}

void TReportSchedule::Pass(TStopWait* stopEvent) {
  passingRetryMs_ = 0;
  // Messages queued after a temporary failure go out before the due reports;
  // on the first pass after them, so that a report built again replaces its
  // queued message instead of going out twice.
  const auto retryMail = [this] {
    if (context_.SettingsFileFound && context_.Mailer)
      PrintMailLines(printer_, [this] { return context_.Mailer->RetryQueued(); });
  };
  if (!firstPass_) retryMail();
  // The event log view copies the catalogue when it is made: a catalogue read
  // late gets a new view.
  if (!firstPass_ && !classesLoaded_) {
    classesLoaded_ = LoadClasses();
    if (classesLoaded_) context_.Builder->ResetEventLogView();
  }
  // now′ is read once: every template of a pass is judged at the same time.
  const TDateTime now = PassTime();
  if (firstPass_) {
    stepMs_ = WakeStepMs(minimalPeriod_);
    RunTemplates(now);
    retryMail();
    lastBoundary_ = BoundaryAtOrBefore(now, stepMs_);
    firstPass_ = false;
    SweepIfNewDay();
    return;
  }
  // Boundaries first: the reports due now are the ones awaited.
  // Every boundary reached since the last one handled gets its pass, in
  // order: a pass that ran long, or a wake-up in a skipped hour, loses none.
  const TDateTime current = BoundaryAtOrBefore(now, stepMs_);
  const int64_t currentMs = DateTimeToMs(current);
  int64_t lastMs = DateTimeToMs(lastBoundary_);
  if (currentMs - lastMs > kCatchUpWindowMs) {
    const int64_t keptFrom = currentMs - kCatchUpWindowMs;
    printer_.w_printf("Пропущены запуски с " + FormatDateTime("dd.mm.yyyy hh:nn", MsToDateTime(lastMs + stepMs_)) +
                      " по " + FormatDateTime("dd.mm.yyyy hh:nn", MsToDateTime(keptFrom)) +
                      ": больше суток назад, отчеты за эти периоды не формируются");
    lastMs = keptFrom;
  }
  while (lastMs < currentMs) {
    const int64_t boundaryMs = lastMs + stepMs_;
    // The pass of a boundary just reached keeps now′ (with its milliseconds);
    // one run late (behind a long pass) runs at the boundary itself, so that
    // its report time is the start of its period.
    RunTemplates(DateTimeToMs(now) - boundaryMs < kLateMs ? now : MsToDateTime(boundaryMs));
    lastMs = boundaryMs;
    lastBoundary_ = MsToDateTime(lastMs);
    if (lastMs < currentMs && stopEvent && stopEvent->Wait(0) == TWaitResult::Signalled) {
      stopSeen_ = true;
      return;
    }
  }
  if (!RetryFailedPeriods(stopEvent)) {
    stopSeen_ = true;
    return;
  }
  SweepIfNewDay();
}

void TReportSchedule::RunTemplates(TDateTime now) {
  for (size_t i = 0; i < context_.Templates.size(); ++i) {
    const TTemplate& t = context_.Templates[i];
    try {
      if (firstPass_ && options_.CatchUpCount > 0)
        CatchUpTemplate(i, now);
      else
        RunTemplate(i, now);
    } catch (const std::exception& e) {
      printer_.d_printf(" [ERR] " + DisplayText(t.FileName) + ": " + ErrorText(e));
    } catch (...) {
      printer_.d_printf(" [ERR] " + DisplayText(t.FileName) + ": неизвестная ошибка");
    }
  }
}

void TReportSchedule::RunTemplate(size_t index, TDateTime now) {
  const TTemplate& t = context_.Templates[index];
  const int32_t period = t.Period;
  if (!firstPass_ && !IsDue(period, now - t.Shift / kMinutesPerDay)) return;
  BuildOne(index, firstPass_ ? FirstPassReportTime(now, period, t.Shift) : now - period / kMinutesPerDay);
}

void TReportSchedule::CatchUpTemplate(size_t index, TDateTime now) {
  const TTemplate& t = context_.Templates[index];
  std::vector<TFileEntry> entries;
  EnumerateFiles(ReportFolderOf(reportsFolder_, t), std::string("*").append(ReportExtension(t.FileName)), entries);
  std::vector<std::string> names;
  for (const TFileEntry& entry : entries)
    if (!entry.IsFolder) names.push_back(entry.Name);
  const TDateTime threshold = lastSweepDate_ - options_.RetentionDays;
  const TCatchUpPlan plan =
      PlanCatchUp(t, FirstPassReportTime(now, t.Period, t.Shift), names, options_.CatchUpCount, threshold);
  const std::string name = DisplayText(t.FileName);
  if (plan.ReportTimes.size() > 1)
    printer_.d_printf("Пропущенные периоды шаблона \"" + name + "\": " + std::to_string(plan.ReportTimes.size() - 1));
  if (plan.CutByCount)
    printer_.d_printf("Шаблон \"" + name + "\": пропущенных периодов больше " + std::to_string(options_.CatchUpCount) +
                      ", формируются последние " + std::to_string(options_.CatchUpCount));
  if (plan.CutByRetention)
    printer_.d_printf("Шаблон \"" + name + "\": периоды, закончившиеся до " + FormatDateTime("dd.mm.yyyy", threshold) +
                      ", не формируются (их отчеты удаляются по сроку хранения)");
  for (TDateTime reportTime : plan.ReportTimes) BuildOne(index, reportTime);
}

void TReportSchedule::BuildOne(size_t index, TDateTime reportTime) {
  const TTemplate& t = context_.Templates[index];
  const int32_t period = t.Period;
  const std::string folder = ReportFolderOf(reportsFolder_, t);
  const std::string reportFile = JoinPath(folder, ReportStampName(period, reportTime, ReportExtension(t.FileName)));
  // With catch-up a period already reported is neither built nor mailed again.
  if (options_.CatchUpCount > 0 && FileExists(reportFile)) {
    printer_.d_printf("Отчет уже сформирован: " + DisplayText(reportFile));
    failed_.Forget(reportFile);
    return;
  }
  if (::mkdir(folder.c_str(), 0777) != 0 && (errno != EEXIST || !FolderExists(folder)))
    printer_.d_printf(" [ERR] Не удалось создать каталог \"" + DisplayText(folder) + "\": " + std::strerror(errno));
  printer_.d_printf("Загрузка данных для отчета \"" + DisplayText(t.FileName) + "\"");

  // A period lying wholly in a skipped hour has no data and no report.
  if (!firstPass_ || options_.CatchUpCount > 0) {
    const int64_t from = clock_.NowUnixMs() - int64_t{400} * 86400000;
    const TDateTime start = std::floor(reportTime * kMinutesPerDay) / kMinutesPerDay;
    if (FirstInstantReaching(start, from) == FirstInstantReaching(start + period / kMinutesPerDay, from)) {
      printer_.d_printf("Отчет за пропущенное при переводе часов время не формируется: " + DisplayText(reportFile));
      failed_.Forget(reportFile);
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
      PrintMailLines(printer_, [&]() -> std::string {
        return context_.Mailer ? context_.Mailer->MailReport(reportFile) : "Отправка почты недоступна в этой сборке";
      });
    }
  } else {
    line = " [ERR] " + DisplayText(error);
  }
  char serverTime[kSystemTimeBufferSize] = {0};
  context_.Link->rlkSystemTime(context_.Connection, serverTime, 0);
  printer_.d_printf(line);
  if (error.empty())
    failed_.Forget(reportFile);
  else
    RememberFailure(index, reportTime, reportFile, context_.Builder->LastFailure());
}

void TReportSchedule::RememberFailure(size_t index, TDateTime reportTime, const std::string& reportFile,
                                      TBuildFailure cause) {
  const TTemplate& t = context_.Templates[index];
  const int64_t nowMs = clock_.NowUnixMs();
  if (cause == TBuildFailure::None) cause = TBuildFailure::Template;
  TFailedPeriod period;
  period.TemplateIndex = index;
  period.ReportTime = reportTime;
  period.ReportFile = reportFile;
  period.PeriodEnd = reportTime + t.Period / kMinutesPerDay;
  period.Cause = cause;
  period.Version = TemplateVersionOf(JoinPath(templateFolder_, t.FileName));
  const TFailedPeriod& kept = failed_.Record(std::move(period), nowMs);
  if (kept.Cause == TBuildFailure::Passing) passingRetryMs_ = std::max(passingRetryMs_, kept.NextTryMs);
  const std::string until = LocalTimeText("dd.mm.yyyy hh:nn", kept.FirstFailedMs + kRetryWindowMs);
  if (kept.Cause == TBuildFailure::Passing)
    printer_.w_printf("Отчет будет сформирован повторно в " + LocalTimeText("hh:nn", kept.NextTryMs) + " (попытки до " +
                      until + ")");
  else
    printer_.w_printf("Отчет будет сформирован повторно после изменения шаблона \"" + DisplayText(t.FileName) +
                      "\" (до " + until + ")");
}

bool TReportSchedule::RetryFailedPeriods(TStopWait* stopEvent) {
  bool tried = false;
  // The reports due at the next boundary come first: tries left when it is
  // reached wait for a later pass.
  const int64_t delayMs = int64_t{options_.DelaySeconds} * 1000;
  const int64_t nextBoundaryMs =
      FirstInstantReaching(MsToDateTime(DateTimeToMs(lastBoundary_) + stepMs_), clock_.NowUnixMs() - delayMs) + delayMs;
  for (const std::string& file : failed_.OldestFirst()) {
    const TFailedPeriod* period = failed_.Find(file);
    if (!period) continue;
    const int64_t nowMs = clock_.NowUnixMs();
    if (tried && nowMs >= nextBoundaryMs) break;
    if (nowMs - period->FirstFailedMs >= kRetryWindowMs) {
      printer_.d_printf(" [ERR] Отчет \"" + DisplayText(file) + "\" не сформирован: попытки прекращены через " +
                        std::to_string(kRetryWindowMs / 3600000) +
                        " ч после первой неудачи (попыток: " + std::to_string(period->Tries) + ")");
      failed_.Forget(file);
      continue;
    }
    const TTemplate& t = context_.Templates[period->TemplateIndex];
    if (period->Cause == TBuildFailure::Passing) {
      // A clock set back must not put the next try out of reach.
      const bool due = period->NextTryMs <= nowMs || period->NextTryMs - nowMs > kLongestRetryPauseMs;
      if (!due) continue;
      if (passingRetryMs_ != 0) {
        failed_.Postpone(file, passingRetryMs_);
        continue;
      }
    } else if (TemplateVersionOf(JoinPath(templateFolder_, t.FileName)) == period->Version) {
      continue;
    }
    if (tried && stopEvent && stopEvent->Wait(0) == TWaitResult::Signalled) return false;
    tried = true;
    printer_.w_printf("Повторное формирование отчета \"" + DisplayText(file) + "\", попытка " +
                      std::to_string(period->Tries + 1));
    try {
      BuildOne(period->TemplateIndex, period->ReportTime);
    } catch (const std::exception& e) {
      printer_.d_printf(" [ERR] " + DisplayText(t.FileName) + ": " + ErrorText(e));
      failed_.Forget(file);
    }
  }
  return true;
}

void TReportSchedule::Sweep(bool reportNone) {
  // Counts whole days from midnight, so the hour at which the sweep runs makes no difference.
  // reportNone is set for the first sweep alone, so the daily ones stay quiet when nothing is
  // found.
  const TDateTime threshold = lastSweepDate_ - options_.RetentionDays;
  try {
    const int n = DeleteOutdatedReports(context_.Templates, reportsFolder_, threshold, printer_, clock_);
    if (n > 0)
      printer_.d_printf("Удалено устаревших отчетов: " + std::to_string(n));
    else if (reportNone)
      printer_.d_printf("Устаревших отчетов не найдено");
  } catch (const std::exception& e) {
    printer_.d_printf(" [ERR] Удаление устаревших отчетов: " + ErrorText(e));
  }
}

void TReportSchedule::SweepIfNewDay() {
  const TDateTime today = std::floor(clock_.NowLocal());
  // Testing for a later day, not a different one, means that a clock set back does not cause
  // another sweep.
  if (today <= lastSweepDate_) return;
  // Must change before Sweep, which takes its threshold from it.
  lastSweepDate_ = today;
  Sweep(false);
}

int64_t TReportSchedule::NextTimeout() {
  const int64_t delayMs = int64_t{options_.DelaySeconds} * 1000;
  const int64_t now = clock_.NowUnixMs();
  // The next boundary after the last one handled; already reached when the
  // pass ran into it, and then the wait is 0.
  const TDateTime awaited = MsToDateTime(DateTimeToMs(lastBoundary_) + stepMs_);
  wakeInstantMs_ = FirstInstantReaching(awaited, now - delayMs) + delayMs;
  // A failed report tried again before the next boundary.
  if (const std::optional<int64_t> retry = failed_.NextTryMs(); retry && *retry < wakeInstantMs_)
    wakeInstantMs_ = std::max(*retry, now);
  int64_t timeout = wakeInstantMs_ - now;
  if (timeout < 0) timeout = 0;
  // Local time rules that move the clock by more than a few hours: never an absurd wait.
  if (timeout > stepMs_ + 3 * 3600000) {
    timeout = stepMs_;
    wakeInstantMs_ = now + timeout;
  }
  printer_.d_printf("Следующий запуск через: " + WaitText(timeout));
  printer_.d_printf(kSeparator);
  return timeout;
}

}  // namespace nuv2xls
