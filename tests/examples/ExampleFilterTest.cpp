// The example filter file, read by the event filter and run over a shift of
// the demo store the way a report's event table is filled.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemoStore.h"
#include "eventlog/EventFilterFile.h"
#include "eventlog/EventLogView.h"
#include "eventlog/TickSource.h"
#include "support/RecordingPrinter.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {
namespace {

namespace fs = std::filesystem;
using test::TRecordingPrinter;

// The build must define NUV2XLS_SOURCE_DIR. Both tests take the shipped filter from below it, so
// an edit to that file shows up here.
const fs::path kExamples = fs::path(NUV2XLS_SOURCE_DIR) / "examples";

StatusClassCatalogue FiveClasses() {
  StatusClassCatalogue c;
  // The second argument is computed before Add runs, so with a new catalogue the names get 1 to 5
  // in list order.
  for (const char* name : {"Выключатели", "Разъединители", "АПС", "Охрана", "Насосы"}) c.Add(name, c.Count() + 1);
  return c;
}

TEST(ExampleFilter, TakesStatusChangesAndAlarmsOfWarningAndAlarmImportance) {
  TfrmEventFilter filter(FiveClasses());
  // Fatal on failure, because the checks below would otherwise judge the values the filter had
  // before the read.
  ASSERT_TRUE(ReadFilterFile(filter, (kExamples / "Filters" / "Аварии.flt").string()));
  EXPECT_EQ(filter.TypeMask, 0x0003);
  // 14 is 2 + 4 + 8: bits 1 to 3 are set and bit 0 is clear.
  EXPECT_EQ(filter.ImportanceMask, 14);
  EXPECT_TRUE(filter.ExcludeReserve);
  EXPECT_FALSE(filter.ExtFilterEnabled);
  // One character per class, so the length follows the five names of FiveClasses.
  EXPECT_EQ(filter.ClassChecksText, "11111");
  EXPECT_TRUE(filter.IncludePatterns.Lines().empty());
  EXPECT_TRUE(filter.ObjectPatterns.Lines().empty());
}

// A program folder as the demo lays it out: the example filter under
// Reports/Filters and a demo store of one day as Telemetry/DEMO.db.
class ExampleFilterOnDemoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and home_ can be taken
    // only after the call.
    std::string pattern = (fs::temp_directory_path() / "nuv2xls-examples-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    fs::create_directories(home_ / "Reports" / "Filters");
    fs::create_directories(home_ / "Telemetry");
    fs::copy_file(kExamples / "Filters" / "Аварии.flt", home_ / "Reports" / "Filters" / "Аварии.flt");
    TTelemetryTime from, to;
    ASSERT_TRUE(ParseTelemetryTime("05.03.2024 00:00:00", from));
    ASSERT_TRUE(ParseTelemetryTime("05.03.2024 23:59:00", to));
    std::ostringstream log;
    BuildDemoStore((home_ / "Telemetry" / "DEMO.db").string(), {from.Unix, to.Unix}, log);
    // Set once the store is on disk and before the link is created. The filter named in the test
    // is also looked up under this folder.
    setenv("NUV2XLS_HOME", home_.c_str(), 1);
    link_ = CreateTelemetryLink();
    handle_ = link_->rlkConnect(".", "DEMO", 0, 0, 0);
    ASSERT_NE(handle_, 0);
    LoadStatusClasses(catalogue_, *link_, handle_);
    view_ = std::make_unique<TEventLogView>(*link_, handle_, catalogue_, ticks_);
  }
  void TearDown() override {
    // The view was built on the link and its handle, so it goes before the handle is disconnected.
    view_.reset();
    // TearDown also runs after a failed ASSERT in SetUp, when the link may be null or the handle
    // still zero.
    if (link_ && handle_) link_->rlkDisconnect(handle_);
    unsetenv("NUV2XLS_HOME");
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  // The shift 08:00 to 20:00 of the store's day.
  size_t Query() {
    // The interval has to stay within the day that SetUp builds, or there is nothing to count.
    view_->SelectionFilter.StartTime = EncodeDateTime({2024, 3, 5, 8, 0, 0, 0});
    view_->SelectionFilter.EndTime = EncodeDateTime({2024, 3, 5, 20, 0, 0, 0});
    view_->ReqBtnClick();
    return view_->RecordCount();
  }

  fs::path home_;
  std::unique_ptr<TTelemetryLink> link_;
  TLinkHandle handle_ = 0;
  StatusClassCatalogue catalogue_;
  TMonotonicTickSource ticks_;
  // Declared last, so it is destroyed before the link, catalogue and tick source it was given.
  std::unique_ptr<TEventLogView> view_;
};

TEST_F(ExampleFilterOnDemoStore, KeepsOnlyStatusChangesAndAlarmsOverTheMainChannels) {
  // The unfiltered count is taken before the filter is loaded and serves as the upper bound for
  // the filtered one.
  const size_t everything = Query();
  TRecordingPrinter lines;
  view_->LoadFilterFile("Аварии", lines);
  ASSERT_FALSE(lines.Lines.empty());
  EXPECT_EQ(lines.Lines[0], "Загружен фильтр: " + (home_ / "Reports" / "Filters" / "Аварии.flt").string());
  // Two lines plus one for each status class, so a catalogue of five would give seven.
  EXPECT_EQ(lines.Lines.size(), 2u + static_cast<size_t>(catalogue_.Count()));

  const size_t kept = Query();
  // The lower bound keeps the loop below from passing on an empty result, and the strict upper
  // bound shows that the filter dropped something.
  EXPECT_GT(kept, 10u);
  EXPECT_LT(kept, everything);
  int statuses = 0, alarms = 0;
  for (const auto& r : view_->Records()) {
    SCOPED_TRACE(r->DateText + " " + r->AddressText + " " + r->NameText + " " + r->StateText);
    EXPECT_TRUE(r->EventCode == kEventStatus || r->EventCode == kEventAlarm);
    EXPECT_FALSE(r->FromReserve);
    EXPECT_GE(r->Importance, 3);
    EXPECT_FALSE(r->NameText.empty());
    EXPECT_FALSE(r->DateText.empty());
    (r->EventCode == kEventStatus ? statuses : alarms) += 1;
  }
  // Each kind is counted by itself, since the loop would also accept records of one kind only.
  EXPECT_GT(statuses, 0);
  EXPECT_GT(alarms, 0);
}

}  // namespace
}  // namespace nuv2xls
