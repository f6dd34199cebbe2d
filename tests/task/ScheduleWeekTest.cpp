// A whole simulated week of mixed templates: every period boundary gives its
// report once, with the right report time, file name and build instant; and
// the same in a zone with daylight-saving changes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "support/ScheduleHarness.h"
#include "task/ScheduleTimes.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

const char* const kTemplates[] = {"Опер_m15.xls",     "Пять_m5_s2.xls",  "Час_h1.xls",      "Пятичас_h5.xls",
                                  "Смена_h12_s8.xls", "Суточный_d1.xls", "Утро_h24_s8.xls", "Двухсуточный_d2.xls"};

// Whether some instant reads this local wall time (offsets of this test's zones).
bool WallTimeExists(TDateTime wall) {
  const int64_t wallMs = DateTimeToMs(wall) - int64_t{25569} * kMSecsPerDay;
  for (int64_t offset : {0, 3600000, 7200000})
    if (DateTimeToMs(TClock::LocalDateTimeOfUnixMs(wallMs - offset)) == DateTimeToMs(wall)) return true;
  return false;
}

struct TExpected {
  TDateTime ReportTime;
  int64_t BuiltFrom;  // the first instant at which the wall clock reaches the boundary
};

void RunWeek(TDateTime start) {
  TScheduleHarness h;
  for (const char* t : kTemplates) h.AddTemplate(t);
  h.stop.latencyMs = 2;
  h.builder.buildMs = 1;
  const TDateTime end = start + 7;
  h.Run(start, end);

  const int64_t firstPassMs = InstantOf(start) + TReportSchedule::kFirstTimeoutMs + 2;
  std::map<std::string, TExpected> expected;
  size_t skipped = 0;
  for (const TTemplate& t : h.context.Templates) {
    const std::string folder = t.FileName.substr(0, t.FileName.size() - 4) + "/";
    // Every wall-clock minute after the first pass, once.
    const int64_t firstMinute = DateTimeToMs(TClock::LocalDateTimeOfUnixMs(firstPassMs)) / 60000 + 1;
    const int64_t lastMinute = DateTimeToMs(end) / 60000;
    for (int64_t minute = firstMinute; minute <= lastMinute; ++minute) {
      const TDateTime boundary = minute / kMinutesPerDay;
      if (!IsDue(t.Period, boundary - t.Shift / kMinutesPerDay)) continue;
      const TDateTime reportTime = boundary - t.Period / kMinutesPerDay;
      if (!WallTimeExists(reportTime) && !WallTimeExists(reportTime + (t.Period - 1) / kMinutesPerDay)) {
        ++skipped;  // a period wholly in a skipped hour
        continue;
      }
      const std::string name = folder + ReportStampName(t.Period, reportTime);
      ASSERT_TRUE(expected.emplace(name, TExpected{reportTime, InstantOf(boundary)}).second) << name;
    }
  }

  std::set<std::string> built;
  const std::string prefix = h.home / "Reports/";
  size_t firstPass = 0;
  for (const auto& call : h.builder.calls) {
    if (call.AtMs < firstPassMs + 1000) {
      ++firstPass;
      continue;
    }
    const std::string name = call.ReportFile.substr(prefix.size());
    EXPECT_TRUE(built.insert(name).second) << "built twice: " << name;
    auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << "unexpected report " << name;
      continue;
    }
    // The report time keeps the milliseconds of the pass; the build follows the boundary closely.
    EXPECT_LT(std::fabs(call.ReportTime - it->second.ReportTime) * kMSecsPerDay, 500) << name;
    EXPECT_GE(call.AtMs, it->second.BuiltFrom) << name;
    EXPECT_LT(call.AtMs, it->second.BuiltFrom + 1000) << name;
  }
  EXPECT_EQ(firstPass, std::size(kTemplates));
  for (const auto& [name, e] : expected) EXPECT_TRUE(built.count(name)) << "missing report " << name;
  EXPECT_EQ(built.size(), expected.size());
  // Waits are never negative and never much longer than the step.
  for (size_t i = 1; i < h.stop.timeouts.size(); ++i) {
    EXPECT_GE(h.stop.timeouts[i], 0);
    EXPECT_LE(h.stop.timeouts[i], 3600000 + 60000);
  }
  if (skipped) {
    EXPECT_TRUE(h.host.Text().find("Отчет за пропущенное при переводе часов время не формируется") !=
                std::string::npos);
  }
}

}  // namespace

TEST(ScheduleWeek, MixedTemplatesInUtc) {
  TTimeZone zone("UTC");
  RunWeek(Wall(2024, 3, 4, 0, 0, 30));
}

TEST(ScheduleWeek, BerlinSpringForward) {
  TTimeZone zone("Europe/Berlin");
  ASSERT_FALSE(WallTimeExists(Wall(2024, 3, 31, 2, 30)));
  RunWeek(Wall(2024, 3, 25, 0, 0, 30));
}

TEST(ScheduleWeek, BerlinFallBack) {
  TTimeZone zone("Europe/Berlin");
  RunWeek(Wall(2024, 10, 21, 0, 0, 30));
}

TEST(ScheduleWeek, BerlinRepeatedHourIsRunOnce) {
  TTimeZone zone("Europe/Berlin");
  TScheduleHarness h;
  h.AddTemplate("Час_h1.xls");
  h.Run(Wall(2024, 10, 27, 0, 30), Wall(2024, 10, 27, 5, 30));
  // 02:00 CEST builds hour 01, 03:00 CET (two real hours later) builds hour 02.
  EXPECT_EQ(h.Reports(),
            (std::vector<std::string>{"Час_h1/20241026-23.xls", "Час_h1/20241027-00.xls", "Час_h1/20241027-01.xls",
                                      "Час_h1/20241027-02.xls", "Час_h1/20241027-03.xls", "Час_h1/20241027-04.xls"}));
  EXPECT_EQ(h.builder.calls[3].AtMs - h.builder.calls[2].AtMs, 2 * 3600000);
}

TEST(ScheduleWeek, BerlinSkippedHour) {
  TTimeZone zone("Europe/Berlin");
  TScheduleHarness h;
  h.AddTemplate("Час_h1.xls");
  h.Run(Wall(2024, 3, 31, 0, 30), Wall(2024, 3, 31, 5, 30));
  // At the jump from 02:00 to 03:00 hour 01 is built; hour 02 does not exist.
  EXPECT_EQ(h.Reports(),
            (std::vector<std::string>{"Час_h1/20240330-23.xls", "Час_h1/20240331-00.xls", "Час_h1/20240331-01.xls",
                                      "Час_h1/20240331-03.xls", "Час_h1/20240331-04.xls"}));
  EXPECT_EQ(h.builder.calls[2].AtMs, InstantOf(Wall(2024, 3, 31, 3, 0)));
  EXPECT_TRUE(h.host.HasLine("Отчет за пропущенное при переводе часов время не формируется: " +
                             h.home / "Reports/Час_h1/20240331-02.xls"));
}
