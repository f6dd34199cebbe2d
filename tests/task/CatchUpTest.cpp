// Catch-up after downtime over a simulated clock: a task stopped for five
// hours builds, at its first pass, exactly the reports that a task running
// all along would have built meanwhile, named alike, each once and mailed.
#include <gtest/gtest.h>

#include <set>

#include "support/ScheduleHarness.h"
#include "task/CatchUp.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

const char* const kTemplates[] = {"Опер_m15.xls", "Полчаса_m30_s10.xls", "Смена_h12_s8.xls", "Час_h1.xls"};

const TDateTime kStart = Wall(2024, 3, 5, 20, 50);
const TDateTime kStop = Wall(2024, 3, 5, 21, 10, 30);
const TDateTime kRestart = Wall(2024, 3, 6, 2, 10);  // five hours later
const TDateTime kEnd = Wall(2024, 3, 6, 2, 20);

void Prepare(TScheduleHarness& h) {
  for (const char* t : kTemplates) h.AddTemplate(t);
  WriteFile(h.home / "nuv2xls.ini", "[Main]\n");
  h.builder.writeFiles = true;
}

std::string Name(const TScheduleHarness& h, const TRecordingBuilder::TCall& c) {
  return c.ReportFile.substr((h.home / "Reports/").size());
}

// What a task running all along builds while the other one is down (and at
// the restart's first pass), per template in catalogue order, oldest first.
struct TReference {
  std::vector<std::vector<TRecordingBuilder::TCall>> PerTemplate;
  std::vector<std::string> Names;
};

TReference Reference() {
  TScheduleHarness h;
  Prepare(h);
  h.Run(kStart, kEnd);
  TReference reference;
  const int64_t from = InstantOf(kStop), to = InstantOf(kRestart) + TReportSchedule::kFirstTimeoutMs;
  for (const char* t : kTemplates) {
    const std::string folder = std::string(t).substr(0, std::string(t).size() - 4) + "/";
    reference.PerTemplate.emplace_back();
    for (const auto& c : h.builder.calls)
      if (c.AtMs > from && c.AtMs <= to && Name(h, c).rfind(folder, 0) == 0) reference.PerTemplate.back().push_back(c);
  }
  return reference;
}

}  // namespace

TEST(CatchUp, FiveHoursDownBuildsExactlyTheMissingReports) {
  TTimeZone zone("UTC");
  const TReference reference = Reference();
  ASSERT_EQ(reference.PerTemplate[0].size(), 20u);  // 21:00 to 01:45
  ASSERT_EQ(reference.PerTemplate[1].size(), 10u);  // 21:10 to 01:40
  ASSERT_EQ(reference.PerTemplate[2].size(), 0u);   // the shift ended at 20:00, before the stop
  ASSERT_EQ(reference.PerTemplate[3].size(), 5u);   // 21 to 01

  struct TCase {
    std::vector<std::string> Options;
    int Count;  // 0: no catch-up
    int RetentionDays;
  } cases[] = {{{}, 0, 1}, {{"-c100", "-p1"}, 100, 1}, {{"-c100", "-p0"}, 100, 0}, {{"-p1", "-c4"}, 4, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Count);
    TScheduleHarness h;
    Prepare(h);
    h.context.Arguments.insert(h.context.Arguments.end(), c.Options.begin(), c.Options.end());
    h.Run(kStart, kStop);
    const size_t before = h.builder.calls.size(), mailedBefore = h.mailer.mailed.size();
    const std::string shiftReport = "Смена_h12_s8/20240305-08.xls";
    ASSERT_EQ(Name(h, h.builder.calls[2]), shiftReport);
    h.Run(kRestart, kEnd);

    const int64_t firstPass = InstantOf(kRestart) + TReportSchedule::kFirstTimeoutMs;
    std::vector<std::string> built;
    for (size_t i = before; i < h.builder.calls.size(); ++i)
      if (h.builder.calls[i].AtMs == firstPass) built.push_back(Name(h, h.builder.calls[i]));

    std::vector<std::string> expected;
    const TDateTime threshold = Wall(2024, 3, 6) - c.RetentionDays;
    for (size_t t = 0; t < std::size(kTemplates); ++t) {
      std::vector<std::string> names;
      for (const auto& r : reference.PerTemplate[t]) {
        // Retention would delete a report of a period that ended before the threshold.
        if (c.Count > 0 && r.ReportTime + r.Period / kMinutesPerDay < threshold - 1e-9) continue;
        names.push_back(Name(h, r));
      }
      if (c.Count == 0 && !names.empty()) names.erase(names.begin(), names.end() - 1);
      if (c.Count > 0 && names.size() > static_cast<size_t>(c.Count)) names.erase(names.begin(), names.end() - c.Count);
      if (c.Count == 0 && t == 2) names.push_back(shiftReport);  // the last period, built again as ever
      expected.insert(expected.end(), names.begin(), names.end());
    }
    EXPECT_EQ(built, expected) << h.host.Text();
    // Each mailed like any report.
    const std::string reports = h.home / "Reports/";
    std::vector<std::string> mailed;
    for (size_t i = mailedBefore; i < mailedBefore + built.size() && i < h.mailer.mailed.size(); ++i)
      mailed.push_back(h.mailer.mailed[i].substr(reports.size()));
    EXPECT_EQ(mailed, built);
    if (c.Count > 0) {
      EXPECT_TRUE(h.host.HasLine("Отчет уже сформирован: " + reports + shiftReport));
      // No report twice over both runs.
      std::set<std::string> seen;
      for (const auto& call : h.builder.calls) EXPECT_TRUE(seen.insert(Name(h, call)).second) << Name(h, call);
    }
    if (c.Count == 4) {
      EXPECT_TRUE(h.host.HasLine("Шаблон \"Опер_m15.xls\": пропущенных периодов больше 4, формируются последние 4"));
    }
    if (c.RetentionDays == 0) {
      EXPECT_TRUE(
          h.host.HasLine("Шаблон \"Опер_m15.xls\": периоды, закончившиеся до 06.03.2024, не формируются "
                         "(их отчеты удаляются по сроку хранения)"));
    }
    if (c.Count == 100 && c.RetentionDays == 1) {
      EXPECT_TRUE(h.host.HasLine("Пропущенные периоды шаблона \"Опер_m15.xls\": 19"));
    }

    // Started once more: with catch-up, nothing is built or mailed again.
    if (c.Count > 0) {
      const size_t calls = h.builder.calls.size(), mails = h.mailer.mailed.size();
      h.Run(kEnd + 30.0 / 86400, kEnd + 40.0 / 86400);
      EXPECT_EQ(h.builder.calls.size(), calls) << Name(h, h.builder.calls.back());
      EXPECT_EQ(h.mailer.mailed.size(), mails);
    }
  }
}

TEST(CatchUp, PlanFromTheFolder) {
  TTimeZone zone("UTC");
  const TTemplate hourly{60, 0, "Час_h1.xls"};
  const TDateTime last = Wall(2024, 3, 6, 1, 0);
  // No report of the template's form yet: only the last period.
  TCatchUpPlan plan = PlanCatchUp(hourly, last, {"notes.xls", "20240305.xls"}, 10, 0);
  EXPECT_EQ(plan.ReportTimes, std::vector<TDateTime>{last});
  plan = PlanCatchUp(hourly, last, {"20240305-22.xls", "20240305-20.xls"}, 10, 0);
  // 21:00 lies in a gap between two reports.
  EXPECT_EQ(plan.ReportTimes,
            (std::vector<TDateTime>{Wall(2024, 3, 5, 21), Wall(2024, 3, 5, 23), Wall(2024, 3, 6), last}));
  EXPECT_FALSE(plan.CutByCount);
  plan = PlanCatchUp(hourly, last, {"20240305-22.xls"}, 2, 0);
  EXPECT_EQ(plan.ReportTimes, (std::vector<TDateTime>{Wall(2024, 3, 6), last}));
  EXPECT_TRUE(plan.CutByCount);
  // A daily template with a 2-day period is due on even days only.
  const TTemplate twoDays{2880, 0, "Двое_d2.xls"};
  plan = PlanCatchUp(twoDays, Wall(2024, 3, 8), {"20240302.xls"}, 10, 0);
  EXPECT_EQ(plan.ReportTimes, (std::vector<TDateTime>{Wall(2024, 3, 4), Wall(2024, 3, 6), Wall(2024, 3, 8)}));
}
