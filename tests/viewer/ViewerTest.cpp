// The viewer's pieces over a real store: the range templates' shift
// boundaries, the acknowledgement writer (WAL, type-8 events as the link
// delivers and renders them), a report built while acknowledgements are
// written, and a session's sorting, view filter, acknowledgement and polling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "StoreWriter.h"
#include "eventlog/TickSource.h"
#include "platform/FormatSettings.h"
#include "platform/Printer.h"
#include "report/EventLogTableSource.h"
#include "report/ReportBuilder.h"
#include "support/RecordingPrinter.h"
#include "telemetry/SqliteTelemetryLink.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "viewer/RangeTemplates.h"
#include "viewer/ViewerLogins.h"
#include "viewer/ViewerSession.h"
#include "viewer/ViewerSessions.h"
#include "xls/XLSFile.h"

namespace nuv2xls {
namespace {

namespace fs = std::filesystem;

// Tests the viewer from plain date arithmetic up to sessions sharing a real SQLite store. The
// store tests start from six status events on three points; they write through the acknowledgement
// writer or a store writer and read through a separate link, as independent connections would. The
// link finds its store through the environment that SetUp fills, so it must be set before
// rlkConnect. TSessionStore holds the writer, link and catalogue that sessions work on and is
// declared before them, so it is destroyed after them.
TDateTime At(int y, int m, int d, int h, int n, int s = 0) { return EncodeDate(y, m, d) + EncodeTime(h, n, s); }
std::string Text(TDateTime t) { return TFormatSettings::Russian().TimeText(t); }

TEST(RangeTemplates, ShiftsAsTheShiftTemplateCountsThem) {
  // The boundaries are 08:00 and 20:00. At 07:30 the current shift began at 20:00 the day before,
  // while at 08:00 sharp the new one has already begun. A finished range ends one second before
  // the next starts, as 19:59:59 before 20:00.
  const TShiftRule rule;  // 12 hours from 08:00, as Смена_h12_s8.xls
  // An empty End stands for a range without an end, one still running at Now; ranges already over
  // have both texts.
  struct TCase {
    const char* Id;
    TDateTime Now;
    std::string Start, End;
  } cases[] = {
      {"shift", At(2024, 3, 5, 7, 30), "04.03.2024 20:00:00", ""},
      {"previous-shift", At(2024, 3, 5, 7, 30), "04.03.2024 08:00:00", "04.03.2024 19:59:59"},
      {"shift", At(2024, 3, 5, 8, 0), "05.03.2024 08:00:00", ""},
      {"previous-shift", At(2024, 3, 5, 8, 0), "04.03.2024 20:00:00", "05.03.2024 07:59:59"},
      {"shift", At(2024, 3, 5, 23, 59, 59), "05.03.2024 20:00:00", ""},
      {"today", At(2024, 3, 5, 10, 15), "05.03.2024 00:00:00", ""},
      {"yesterday", At(2024, 3, 1, 10, 15), "29.02.2024 00:00:00", "29.02.2024 23:59:59"},
      {"hour", At(2024, 3, 5, 0, 30), "04.03.2024 23:30:00", ""},
      {"week", At(2024, 3, 5, 10, 0), "27.02.2024 10:00:00", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Id) + " at " + Text(c.Now));
    auto range = TemplateRange(c.Id, c.Now, rule);
    ASSERT_TRUE(range);
    EXPECT_EQ(Text(range->Start), c.Start);
    EXPECT_EQ(range->End ? Text(*range->End) : "", c.End);
  }
  // An unknown template id gives an empty optional, not some default range.
  EXPECT_FALSE(TemplateRange("month", At(2024, 3, 5, 10, 0), rule));
  // Eight-hour shifts from 06:00 (a template Смена_h8_s6.xls).
  auto night = TemplateRange("shift", At(2024, 3, 5, 5, 0), TShiftRule{480, 360, ""});
  // 480 and 360 are minutes: shifts of eight hours start at 06:00, 14:00 and 22:00, so 05:00
  // belongs to the one begun at 22:00 the evening before.
  EXPECT_EQ(Text(night->Start), "04.03.2024 22:00:00");
}

TEST(RangeTemplates, ShiftRuleFromTheTemplateFolder) {
  const fs::path folder = fs::temp_directory_path() / ("viewer-templates-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The files are empty, so a rule can come only from their names. None of these three is a shift
  // template, which leaves Source empty.
  for (const char* name : {"Сутки_d1.xls", "Опер_m15.xls", "Час_h1.xls"}) std::ofstream(folder / name);
  EXPECT_EQ(ShiftRuleFromTemplates(folder.string()).Source, "");
  std::ofstream(folder / "Смена_h8_s6.xls");
  const TShiftRule rule = ShiftRuleFromTemplates(folder.string());
  // h8 gives 8 * 60 = 480 minutes of length and s6 gives 6 * 60 = 360 minutes after midnight.
  EXPECT_EQ(rule.Period, 480);
  EXPECT_EQ(rule.Shift, 360);
  EXPECT_EQ(rule.Source, "Смена_h8_s6.xls");
  fs::remove_all(folder);
}

// A store of a few status events on 5 March 2024, in a program folder with the
// example shift template and its filter.
class ViewerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart; a folder left by an
    // earlier run under the same name is removed before use.
    home_ = fs::temp_directory_path() / ("viewer-store-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    // Made before the filter is copied, since copy_file does not create missing folders.
    fs::create_directories(home_ / "Reports" / "Filters");
    fs::copy_file(fs::path(NUV2XLS_SOURCE_DIR) / "examples" / "Filters" / "Аварии.flt",
                  home_ / "Reports" / "Filters" / "Аварии.flt");
    store_ = (home_ / "EVT.db").string();
    TStoreWriter::Create(store_);
    TStoreWriter w(store_);
    w.Begin();
    w.UpsertPoint(kStorePointStatus, {1, 1, 1}, "Выключатель", std::nullopt, std::nullopt);
    w.UpsertPoint(kStorePointStatus, {1, 1, 2}, "Насос", std::nullopt, std::nullopt);
    w.UpsertPoint(kStorePointStatus, {1, 1, 3}, "Задвижка", std::nullopt, std::nullopt);
    // Six events, a minute apart from 09:00, go round the three points: events 1 and 4 fall on the
    // first, 2 and 5 on the second, 3 and 6 on the third. The ids expected in the session test
    // depend on this order.
    for (int i = 0; i < 6; ++i) {
      TEventFields f;
      f.Value = i % 2;
      const TDateTime t = At(2024, 3, 5, 9, i);
      w.InsertEvent(LocalDateTimeToUnix(t), 0, Text(t), 3, kEventStatus, {1, 1, 1 + i % 3}, f);
    }
    w.Commit();
    setenv("NUV2XLS_HOME", home_.c_str(), 1);
    setenv("NUV2XLS_TELEMETRY", store_.c_str(), 1);
  }
  void TearDown() override {
    // Unset before the folder goes, so that a later test does not inherit a path to a deleted
    // store.
    unsetenv("NUV2XLS_TELEMETRY");
    unsetenv("NUV2XLS_HOME");
    fs::remove_all(home_);
  }

  fs::path home_;
  std::string store_;
};

TEST_F(ViewerStoreTest, AcknowledgementsAreTypeEightEventsInAWalStore) {
  TSqliteEventLogWriter writer(store_);
  // In WAL mode readers keep their snapshot while a writer commits, which lets reports and
  // acknowledgements run side by side.
  EXPECT_EQ(writer.JournalMode(), "wal");
  const int64_t t = LocalDateTimeToUnix(At(2024, 3, 5, 10, 0));
  // The first entry acknowledges one point by its address; the second has a zero address and a
  // code for the general acknowledgement. The time is in whole seconds with the 250 milliseconds
  // apart, and the two are joined again in the ".250" expected below.
  writer.WriteAcknowledgements({{1, 1, 2, 0, "Иванов"}, {0, 0, 0, kAcknowledgeAllAnalog, "Петров"}}, t, 250);
  // SQLite's plain open would create a missing file, so a mistyped path must fail here instead of
  // starting an empty store.
  EXPECT_THROW(TSqliteEventLogWriter((home_ / "missing.db").string()), EEventLogWrite);

  TSqliteTelemetryLink link;
  const TLinkHandle handle = link.rlkConnect(".", "EVT", 0, 0, 0);
  ASSERT_NE(handle, 0);
  StatusClassCatalogue classes;
  TMonotonicTickSource ticks;
  TEventLogView view(link, handle, classes, ticks);
  // With status events off and CheckBox5 on, the six events from SetUp stay out and the two
  // acknowledgements remain. ApplyControls comes before ReqBtnClick so that the query runs with
  // these settings.
  view.SelectionFilter.Controls.cbStatus.Checked = false;
  view.SelectionFilter.Controls.CheckBox5.Checked = true;
  view.SelectionFilter.Controls.dte = {"dte", "", At(2024, 3, 5, 0, 0), At(2024, 3, 6, 0, 0)};
  view.SelectionFilter.ApplyControls();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 2u);
  EXPECT_EQ(view.Record(0).DateText, "05.03.2024 10:00:00.250");
  EXPECT_EQ(view.Record(0).NameText, "Насос");
  EXPECT_EQ(view.Record(0).TypeText, "Квитирование");
  EXPECT_EQ(view.Record(0).OperatorText, "Иванов");
  EXPECT_EQ(view.Record(1).NameText, "Общее квитирование ТИ");
  EXPECT_EQ(view.Record(1).OperatorText, "Петров");
}

TEST_F(ViewerStoreTest, ReportsBuildWhileAcknowledgementsAreWritten) {
  TSqliteEventLogWriter writer(store_);
  // Both are atomic because the two threads touch them at the same time: the test sets done while
  // the writing thread polls it and counts in written.
  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  std::thread acknowledging([&] {
    int64_t t = LocalDateTimeToUnix(At(2024, 3, 5, 9, 30));
    while (!done) {
      // While this thread runs, the writer is used by it alone; the reports read through a link of
      // their own. Each write is one second later than the last.
      writer.WriteAcknowledgements({{1, 1, 1, 0, "Иванов"}}, t++, 0);
      ++written;
    }
  });
  TSqliteTelemetryLink link;
  const TLinkHandle handle = link.rlkConnect(".", "EVT", 0, 0, 0);
  ASSERT_NE(handle, 0);
  StatusClassCatalogue classes;
  LoadStatusClasses(classes, link, handle);
  test::TRecordingPrinter printer;
  TEventLogTableSource events(link, handle, &classes, printer);
  TReportBuilder builder(
      link, handle, printer, [] { return std::make_unique<TXLSFile>(); }, &events);
  const std::string templateFile = std::string(NUV2XLS_SOURCE_DIR) + "/examples/templates/Смена_h12_s8.xls";
  for (int i = 0; i < 4; ++i) {
    const std::string report = (home_ / ("report" + std::to_string(i) + ".xls")).string();
    // 720 is the template's twelve hours in minutes. An empty result stands for no error message,
    // and the file is looked for as well.
    EXPECT_EQ(builder.BuildReport(report, templateFile, 720, At(2024, 3, 5, 8, 0)), "");
    EXPECT_TRUE(fs::exists(report));
  }
  // The flag must be set before join, or the loop would never end and join would wait forever.
  done = true;
  acknowledging.join();
  // Zero would mean the reports had been built without a single acknowledgement written, and the
  // test would have shown nothing.
  EXPECT_GT(written.load(), 0);
}

// The store of the fixture as the viewer's sessions share it.
struct TSessionStore {
  // Members are initialised in the order they are declared, not as listed here: link must stand
  // before handle, which connects through it, and store comes last because it is made from the
  // others.
  explicit TSessionStore(const std::string& path) : writer(path), handle(link.rlkConnect(".", "EVT", 0, 0, 0)) {}
  TSqliteEventLogWriter writer;
  TSqliteTelemetryLink link;
  TLinkHandle handle;
  StatusClassCatalogue classes;
  TMonotonicTickSource ticks;
  TViewerStore store{link, handle, classes, writer, ticks};
};

TEST_F(ViewerStoreTest, SessionSortsFiltersAcknowledgesAndPolls) {
  TSessionStore shared(store_);
  TViewerSession session(shared.store);
  // With no end given the range stays open, so the session counts as growing and can be polled;
  // the last argument serves as the present time.
  session.Query(At(2024, 3, 5, 0, 0), std::nullopt, At(2024, 3, 5, 9, 30));
  ASSERT_EQ(session.LoadedCount(), 6u);
  EXPECT_TRUE(session.Growing());

  // Equal names keep the query's order, ascending and descending.
  auto ids = [&] {
    std::vector<uint32_t> out;
    for (auto* r : session.Shown()) out.push_back(r->Id);
    return out;
  };
  session.SortBy(static_cast<int>(TColumn::Name), false);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 4, 3, 6, 2, 5}));  // Выключатель, Задвижка, Насос
  session.SortBy(static_cast<int>(TColumn::Name), true);
  // Descending order turns the groups round but not their members: 2 still precedes 5. Reversing
  // the ascending list would give 5, 2 and fail.
  EXPECT_EQ(ids(), (std::vector<uint32_t>{2, 5, 3, 6, 1, 4}));
  session.SortBy(-1, false);

  TEventLogView& view = session.View();
  // The pattern is anchored at both ends; without the $ it would also match an address such as
  // #TC1:1:20. The lines go to the control and to ObjectPatterns before ApplyControls.
  view.ViewFilter.Controls.ObjectsList.Lines = {"^#TC1:1:2$"};
  view.ViewFilter.ObjectPatterns.Assign(view.ViewFilter.Controls.ObjectsList.Lines);
  view.ViewFilter.ApplyControls();
  view.ViewFilterOn = true;
  session.ApplyView();
  EXPECT_EQ(ids(), (std::vector<uint32_t>{2, 5}));
  // The view filter narrows what is shown, not what is loaded, so switching it off brings back the
  // six events without a new query.
  view.ViewFilterOn = false;
  session.ApplyView();
  EXPECT_EQ(session.ShownCount(), 6u);

  // One acknowledgement per point covers the point's earlier events.
  const int64_t now = LocalDateTimeToUnix(At(2024, 3, 5, 9, 30));
  // The result counts the events newly marked: 2 and 5 lie on the same point, giving 2, and a
  // repeated call finds nothing left and gives 0.
  EXPECT_EQ(session.Acknowledge({2, 5}, "Иванов", now, 0), 2u);
  EXPECT_EQ(session.Acknowledge({2}, "Иванов", now, 0), 0u);
  // Comparing the two conditions checks both directions: events of this point are marked, and
  // events of other points are not.
  for (auto* r : session.Shown()) EXPECT_EQ(r->Acknowledged != 0, r->AddressText == "#TC1:1:2") << r->IdText;

  // An event logged later appears at the next poll; the general acknowledgement marks the rest.
  TStoreWriter w(store_);
  w.Begin();
  TEventFields f;
  f.Value = 1;
  // Written through a connection the session knows nothing of, so only a poll can bring the event
  // into its list.
  w.InsertEvent(LocalDateTimeToUnix(At(2024, 3, 5, 9, 20)), 0, "05.03.2024 09:20:00", 2, kEventStatus, {1, 1, 3}, f);
  w.Commit();
  EXPECT_EQ(session.Poll(At(2024, 3, 5, 9, 31)), 1u);
  EXPECT_EQ(session.LoadedCount(), 7u);
  // Seven events are loaded and two were acknowledged before, which leaves 5 to mark.
  EXPECT_EQ(session.AcknowledgeAll("Петров", LocalDateTimeToUnix(At(2024, 3, 5, 9, 31)), 0), 5u);
}

// Sessions are bound by the memory of their lists: over the bound the pages
// idle longest give way and are told so when they come back; pages in use
// stay whatever the bound.
TEST_F(ViewerStoreTest, SessionsOverTheirMemoryCloseOnlyIdlePages) {
  TSessionStore shared(store_);
  TViewerStore& store = shared.store;
  store.Connect = [] {
    TViewerLink own{std::make_unique<TSqliteTelemetryLink>(), 0};
    // The handle is filled in after the link exists because connecting needs the link. It is held
    // by pointer, so it stays at the same address when own is returned.
    own.Handle = own.Link->rlkConnect(".", "EVT", 0, 0, 0);
    return own;
  };
  // With an hour the pages still count as in use when the checks run; with zero a page is idle as
  // soon as its lease has ended.
  for (const auto live : {std::chrono::seconds(3600), std::chrono::seconds(0)}) {
    SCOPED_TRACE(live.count());
    // The limit of 10 is well above the three pages opened, so pages can be closed here for memory
    // but not for their number.
    TViewerSessions sessions(store, {1000, live, 10});
    std::vector<std::string> tokens;
    for (int i = 0; i < 3; ++i) {
      // The lease ends with each pass of the loop, so the page is no longer being served when the
      // next one opens; the token is kept to ask for it later.
      auto lease = sessions.Open("page" + std::to_string(i));
      lease.Session().Query(At(2024, 3, 5, 0, 0), std::nullopt, At(2024, 3, 5, 9, 30));
      tokens.push_back(lease.Token());
    }
    if (live.count() > 0) {
      EXPECT_EQ(sessions.Count(), 3u);
      // The lists are over the bound and yet the count stays 3: memory alone does not close a page
      // that was used recently.
      EXPECT_GT(sessions.MemoryBytes(), sessions.MemoryBound());
      for (const auto& token : tokens) EXPECT_EQ(sessions.Use(token).Session().LoadedCount(), 6u);
    } else {
      // Each page's list alone is over the bound: only the page being served stays.
      EXPECT_EQ(sessions.Count(), 0u);
      try {
        sessions.Use(tokens[0]);
        ADD_FAILURE() << "a closed page was served";
      } catch (const EPageGone& e) {
        // Closed tells a page that was given up from a token never issued, so the two can be
        // answered differently. ADD_FAILURE is reached only if Use does not throw.
        EXPECT_TRUE(e.Closed);
      }
      try {
        sessions.Use("never-opened");
        ADD_FAILURE() << "an unknown page was served";
      } catch (const EPageGone& e) {
        EXPECT_FALSE(e.Closed);
      }
    }
  }
  // Too many pages in use: the next one is refused, none is closed.
  TViewerSessions few(store, {0, std::chrono::seconds(3600), 2});
  auto a = few.Open("a");
  auto b = few.Open("b");
  EXPECT_THROW(few.Open("c"), EPassRefused);
}

TEST(ViewerLogins, IdleLoginsEndAndRefusalsWaitLonger) {
  // The limit is one second and each sleep 600 ms, so one sleep stays within it and two, 1200 ms,
  // exceed it. The login renewed in between has been idle for 600 ms at the end, the merely polled
  // one for the full 1200.
  TViewerLogins logins(std::chrono::seconds(1));
  const std::string kept = logins.Open("Иванов"), idle = logins.Open("Петров");
  EXPECT_EQ(logins.Find(kept, true), "Иванов");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(logins.Find(kept, true), "Иванов");   // activity: the idle time starts again
  EXPECT_EQ(logins.Find(idle, false), "Петров");  // a poll is not activity
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(logins.Find(kept, false), "Иванов");
  EXPECT_EQ(logins.Find(idle, false), std::nullopt);
  // An empty token is answered like an ended login, with nullopt.
  EXPECT_EQ(logins.Find("", false), std::nullopt);

  EXPECT_EQ(logins.Wait("10.0.0.5").count(), 0);
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(logins.Refused("10.0.0.5"), n);
    // The wait doubles with each refusal: 1, 2, 4, 8, 16 and 32 seconds, then 64 and 128 are both
    // held at 60.
    EXPECT_EQ(logins.Wait("10.0.0.5").count(), std::min(60, 1 << (n - 1)));
  }
  // Refusals are counted per address, so another client does not wait; a successful login below
  // clears the count.
  EXPECT_EQ(logins.Wait("10.0.0.6").count(), 0);
  logins.Accepted("10.0.0.5");
  EXPECT_EQ(logins.Wait("10.0.0.5").count(), 0);
}

}  // namespace
}  // namespace nuv2xls
