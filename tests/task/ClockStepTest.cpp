// Wall-clock steps during the wait, over simulated time: the wait ends when
// the clock is set (as the wall-clock timer's cancel-on-set does), the
// schedule reads the clock again, says when it went back and builds every
// report on time.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ScheduleHarness.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

// Real time runs on; the wall clock (the simulated clock) is real time plus
// an offset that steps at given real instants, each step ending the wait.
class TSteppedClockWait final : public TStopWait {
 public:
  struct TStep {
    int64_t AtRealMs, ByMs;
  };
  TSteppedClockWait(TSimulatedClock& clock, std::vector<TStep> steps, int64_t endRealMs)
      : clock_(clock), steps_(std::move(steps)), endRealMs_(endRealMs), realMs_(clock.now) {}
  TWaitResult Wait(int64_t timeoutMs) override {
    const int64_t target = realMs_ + timeoutMs;
    for (const TStep& s : steps_) {
      if (s.AtRealMs <= realMs_ || s.AtRealMs > target || s.AtRealMs >= endRealMs_) continue;
      realMs_ = s.AtRealMs;
      offsetMs_ += s.ByMs;
      clock_.now = realMs_ + offsetMs_;
      return TWaitResult::TimedOut;
    }
    if (target >= endRealMs_) {
      realMs_ = endRealMs_;
      clock_.now = realMs_ + offsetMs_;
      return TWaitResult::Signalled;
    }
    realMs_ = target;
    clock_.now = realMs_ + offsetMs_;
    return TWaitResult::TimedOut;
  }

 private:
  TSimulatedClock& clock_;
  std::vector<TStep> steps_;
  int64_t endRealMs_;
  int64_t realMs_;
  int64_t offsetMs_ = 0;
};

}  // namespace

// Set back an hour at 10:05 and put right 80 s later: the reports of 10:15
// and 10:30 are built at 10:15 and 10:30, once each.
TEST(ClockStep, SetBackAndPutRightKeepsTheSchedule) {
  TTimeZone zone("UTC");
  TScheduleHarness h;
  h.AddTemplate("Опер_m15.xls");
  const int64_t start = InstantOf(Wall(2027, 1, 1, 10, 0));
  const int64_t back = InstantOf(Wall(2027, 1, 1, 10, 5));
  h.clock.now = start;
  TSteppedClockWait wait(h.clock, {{back, -3600000}, {back + 80000, 3600000}}, InstantOf(Wall(2027, 1, 1, 10, 40)));
  TReportSchedule(h.context).Run(wait);

  const std::vector<std::string> expected = {"Опер_m15/20270101-09-45.xls", "Опер_m15/20270101-10-00.xls",
                                             "Опер_m15/20270101-10-15.xls"};
  EXPECT_EQ(h.Reports(), expected) << h.host.Text();
  ASSERT_EQ(h.builder.calls.size(), 3u);
  EXPECT_EQ(h.builder.calls[1].AtMs, InstantOf(Wall(2027, 1, 1, 10, 15)));
  EXPECT_EQ(h.builder.calls[2].AtMs, InstantOf(Wall(2027, 1, 1, 10, 30)));
  const std::vector<std::string>& messages = h.host.messages;
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("w: Системные часы переведены назад", 0) == 0; }),
            1)
      << h.host.Text();
  EXPECT_TRUE(
      h.host.HasLine("Системные часы переведены назад: перед ожиданием было 01.01.2027 10:04:00, теперь 01.01.2027 "
                     "09:05:00; "
                     "периоды, отчеты которых уже сформированы, не повторяются"))
      << h.host.Text();
}

// Resumed after a suspend across midnight: the wait ends at the resume (as
// the wall-clock timer does), and the daily report is built then, not at the
// end of the wait planned before.
TEST(ClockStep, ResumeAfterMidnightBuildsTheDailyReportAtOnce) {
  TTimeZone zone("UTC");
  TScheduleHarness h;
  h.AddTemplate("Сутки_d1.xls");
  h.clock.now = InstantOf(Wall(2027, 1, 1, 23, 0));
  // Suspended at 23:30 for an hour: real time does not pass for the wait
  // (the monotonic clock stops), the wall clock goes on.
  const int64_t suspend = InstantOf(Wall(2027, 1, 1, 23, 30));
  TSteppedClockWait wait(h.clock, {{suspend, 3600000}}, InstantOf(Wall(2027, 1, 2, 1, 0)));
  TReportSchedule(h.context).Run(wait);
  ASSERT_EQ(h.builder.calls.size(), 2u) << h.host.Text();
  EXPECT_EQ(h.Reports()[1], "Сутки_d1/20270101.xls");
  EXPECT_EQ(h.builder.calls[1].AtMs, InstantOf(Wall(2027, 1, 2, 0, 30)));
}
