// The event query against the real store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include "EventTestSupport.h"
#include "eventlog/EventLogView.h"
#include "support/StoreSupport.h"
#include "telemetry/TelemetryStore.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls::test {
namespace {

// Each test first fills Store, then calls Open, which connects and builds the view over the same
// store, clock and class catalogue. View is declared last, so it is destroyed first, while the
// objects it was given still exist.
class EventQueryStore : public ::testing::Test {
 protected:
  TTestStore Store;
  TManualTicks Ticks;
  StatusClassCatalogue Catalogue;
  std::unique_ptr<TEventLogView> View;

  // Range comes last because it writes through View, which must exist by then, and because the
  // dates it sets then stand whatever ApplyControls did to the filter. A test that applies the
  // controls again repeats that order.
  TEventLogView& Open() {
    Catalogue.Add("(не указано)", 0);
    TTelemetryLink& link = Store.Connect();
    View = std::make_unique<TEventLogView>(link, Store.Handle(), Catalogue, Ticks);
    View->SelectionFilter.Controls.CheckBox5.Checked = true;  // operational state too
    View->SelectionFilter.ApplyControls();
    Range("01.02.2024", 1, 2);
    return *View;
  }
  // The text argument is ignored; only the two day numbers of February 2024 count. Both ends are
  // midnights, so days 1 and 2 cover 1 February alone: an event at 10:00 on the 2nd needs the
  // range 2 to 3.
  void Range(const char*, int fromDay, int toDay) {
    View->SelectionFilter.StartTime = EncodeDate(2024, 2, fromDay);
    View->SelectionFilter.EndTime = EncodeDate(2024, 2, toDay);
  }
  // Counts seconds from 10:00:00 and carries into minutes and hours: At(100) is 10:01:40 and
  // At(3999) is 11:06:39. The day does not carry, so the argument must stay below 50400, where the
  // hour would reach 24.
  static std::string At(int second) {
    char text[32];
    std::snprintf(text, sizeof text, "01.02.2024 %02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
    return text;
  }
  // The other fields keep their defaults, so the event has no reserve address, operator or raw
  // payload.
  static TEventFields Value(int v) {
    TEventFields f;
    f.Value = v;
    return f;
  }
};

// A batch shorter than 20 does not end the reading. After 20 + 20 + 7 the view asks once more, and
// only the empty answer stops it, hence the closing 0 in the list of batches.
TEST_F(EventQueryStore, BatchesOfTwentyUntilAnEmptyAnswer) {
  for (int i = 0; i < 47; ++i) Store.Event(At(i), 1, kEventStatus, {1, 2, 3}, Value(i % 2));
  TEventLogView& view = Open();
  view.ReqBtnClick();
  EXPECT_EQ(view.RecordCount(), 47u);
  EXPECT_EQ(Store.Counted().Batches, (std::vector<int>{20, 20, 7, 0}));
  EXPECT_EQ(Store.Counted().ClassDataCalls, 47);  // class data per status event
  for (size_t i = 0; i < 47; ++i) EXPECT_EQ(view.Record(i).Id, i + 1);
}

// One or two digits after the point count hundredths, three count milliseconds. So .5 is 5
// hundredths and .05 is 5 hundredths too, and both equal .050, which is 50 ms; none of them is
// half a second.
TEST_F(EventQueryStore, FractionsOfASecond) {
  Store.Event("01.02.2024 10:00:00.5", 1, kEventStatus, {1, 2, 1}, Value(1));
  Store.Event("01.02.2024 10:00:00.05", 1, kEventStatus, {1, 2, 2}, Value(1));
  Store.Event("01.02.2024 10:00:00.050", 1, kEventStatus, {1, 2, 3}, Value(1));
  Store.Event("01.02.2024 10:00:01", 1, kEventStatus, {1, 2, 4}, Value(1));
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 4u);
  // Times are in days, so a difference is multiplied by the milliseconds of a day before it is
  // compared. A day fraction has no exact floating-point form for most milliseconds, hence the
  // tolerance.
  const TDateTime base = EncodeDate(2024, 2, 1) + EncodeTime(10, 0, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((view.Record(i).Time - base) * kMSecsPerDay, 50.0, 1e-3) << i;
  EXPECT_NEAR((view.Record(3).Time - base) * kMSecsPerDay, 1000.0, 1e-3);
}

// The event of second 5 is stored first but must come last, which shows that time decides before
// the order of storing. The three events of second 0 have only their delivery order to tell them
// apart.
TEST_F(EventQueryStore, TiesKeepDeliveryOrderAndNewestFirstReversesThem) {
  Store.Event(At(5), 1, kEventStatus, {1, 2, 9}, Value(1));
  for (int p = 1; p <= 3; ++p) Store.Event(At(0), 1, kEventStatus, {1, 2, p}, Value(1));
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 4u);
  std::vector<std::string> order;
  for (size_t i = 0; i < 4; ++i) order.push_back(view.Record(i).AddressText);
  EXPECT_EQ(order, (std::vector<std::string>{"#TC1:2:1", "#TC1:2:2", "#TC1:2:3", "#TC1:2:9"}));
  // Newest first is the exact reverse of the whole list, ties included: 9, 3, 2, 1. A sort by
  // falling time that kept ties in place would give 9, 1, 2, 3 and fail here.
  view.NewestFirst = true;
  view.ReqBtnClick();
  order.clear();
  for (size_t i = 0; i < 4; ++i) order.push_back(view.Record(i).AddressText);
  EXPECT_EQ(order, (std::vector<std::string>{"#TC1:2:9", "#TC1:2:3", "#TC1:2:2", "#TC1:2:1"}));
}

// An event for point 0 makes no description of its own but borrows the first one cached for the
// same channel and RTU, here that of 1:2:5, because its event came before that of 1:2:7.
TEST_F(EventQueryStore, PointZeroUsesTheFirstDescriptionOfItsChannelAndRtu) {
  Store.Point(kStorePointStatus, {1, 2, 5}, "Насос 5");
  Store.Point(kStorePointStatus, {1, 2, 7}, "Насос 7");
  Store.Event(At(0), 1, kEventStatus, {1, 2, 5}, Value(1));
  Store.Event(At(1), 1, kEventStatus, {1, 2, 7}, Value(1));
  Store.Event(At(2), 1, kEventStatus, {1, 2, 0}, Value(0));
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 3u);
  // Three addresses occur, but only 1:2:5 and 1:2:7 have an entry. A third entry would mean that
  // point 0 had been looked up as a point in its own right.
  EXPECT_EQ(view.StatusCache().Count(), 2u);
  EXPECT_EQ(view.Record(2).NameText, "Насос 5");  // the cached name, fresh within the minute
  EXPECT_EQ(view.Record(2).AddressText, "#TC1:2:0");
  // Records 0 and 2 share one description, and the later event has changed the address in it. The
  // address of a record must therefore be taken from its own AddressText, not from the description
  // it points to.
  EXPECT_EQ(view.Record(2).Description, view.Record(0).Description);
  EXPECT_EQ(view.Record(0).Description->Address(), (TPointAddress{1, 2, 0}));  // re-addressed
}

TEST_F(EventQueryStore, ReserveTwinsWithinThirtySeconds) {
  // The event at 6:7:8 names 1:2:3 as its reserve address. It counts as coming from the reserve
  // when 1:2:3 had an event with the same value less than 30 seconds before.
  TEventFields twin = Value(1);
  twin.Marker = kReserveMarker;
  twin.ReserveChannel = 1;
  twin.ReserveRtu = 2;
  twin.ReservePoint = 3;
  Store.Event(At(0), 1, kEventStatus, {1, 2, 3}, Value(1));
  Store.Event(At(10), 1, kEventStatus, {6, 7, 8}, twin);  // 10 s after its twin
  // This becomes the latest event of 1:2:3, with value 0. The late one below has the same value
  // but comes at 130 - 100 = 30 seconds, so the limit itself is already outside.
  Store.Event(At(100), 1, kEventStatus, {1, 2, 3}, Value(0));
  TEventFields late = twin;
  late.Value = 0;
  Store.Event(At(130), 1, kEventStatus, {6, 7, 8}, late);  // 30 s: not a twin
  Store.Event(At(131), 1, kEventStatus, {6, 7, 8}, twin);  // value differs from the last 1:2:3 within 30 s
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 5u);
  std::vector<bool> reserve;
  for (size_t i = 0; i < 5; ++i) reserve.push_back(view.Record(i).FromReserve);
  EXPECT_EQ(reserve, (std::vector<bool>{false, true, false, false, false}));

  // Leaving out reserve events removes just the one marked above, so 5 records become 4. The two
  // later events of 6:7:8 stay although they name a reserve address as well.
  view.SelectionFilter.Controls.cbExcludeReserve.Checked = true;
  view.SelectionFilter.ApplyControls();
  Range("", 1, 2);
  view.ReqBtnClick();
  EXPECT_EQ(view.RecordCount(), 4u);
}

// One event more than the limit shows which end gives way. Records are in time order, so the
// oldest goes: Id 1 is dropped, and Ids 2 to 1001 stay in places 0 to 999.
TEST_F(EventQueryStore, RecordLimitDropsTheFirstRecord) {
  for (int i = 0; i < 1001; ++i) Store.Event(At(i), 1, kEventStatus, {1, 2, 3 + i % 5}, Value(i % 2));
  TEventLogView& view = Open();
  view.RecordLimit = 1000;
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 1000u);
  EXPECT_EQ(view.Record(0).Id, 2u);
  EXPECT_EQ(view.Record(999).Id, 1001u);
  EXPECT_EQ(view.Record(0).DateText, At(1));
}

// Two queries over different days on one view. The descriptions cached by the first serve the
// second, and record numbers run on instead of starting again at 1.
TEST_F(EventQueryStore, SecondQueryKeepsTheCachesAndCountsOn) {
  Store.Point(kStorePointStatus, {1, 2, 3}, "Выключатель");
  Store.Point(kStorePointAnalog, {4, 5, 6}, "Давление");
  Store.Event(At(0), 1, kEventStatus, {1, 2, 3}, Value(1));
  Store.Event(At(1), 1, kEventAlarm, {4, 5, 6});
  Store.Event("02.02.2024 10:00:00", 1, kEventStatus, {1, 2, 3}, Value(0));
  Store.Event("02.02.2024 10:00:01", 1, kEventAlarm, {4, 5, 6});
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 2u);
  // Taken after the first query has filled the caches. The clock moves only by hand, so until it
  // does, a further name or property call can only mean that a cached entry was not used.
  const int names = Store.Counted().NameCalls, properties = Store.Counted().PropertyCalls;
  Range("", 2, 3);
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 2u);
  EXPECT_EQ(view.Record(0).Id, 3u);
  EXPECT_EQ(view.Record(0).NameText, "Выключатель");
  EXPECT_EQ(view.Record(1).NameText, "Давление");
  EXPECT_EQ(view.StatusCache().Count(), 1u);
  EXPECT_EQ(view.AnalogCache().Count(), 1u);
  EXPECT_EQ(Store.Counted().NameCalls, names);  // names are fresh for a minute
  EXPECT_EQ(Store.Counted().PropertyCalls, properties);
  // Moving the clock by exactly the refresh interval is enough to make the entries stale, so the
  // third query, over the same range as the second, has to read the properties again.
  Ticks.Now += kNameRefreshMilliseconds;
  view.ReqBtnClick();
  EXPECT_GT(Store.Counted().PropertyCalls, properties);
}

TEST_F(EventQueryStore, RenderedTextsFromTheStore) {
  Store.Point(kStorePointAnalog, {1, 2, 3}, "Давление");
  Store.Writer().UpsertSetpoint({1, 2, 3}, 2, "Верхняя");
  Store.Writer().UpsertTcError(5, "Нет ответа КП");
  // Code 102 makes the second text a second line of the message, joined with a line break, where
  // other codes may use it as the operator. The bits of the code above the low 16 are zero, so the
  // address is a bare #MSG.
  Store.Writer().UpsertMessage(1, 256, 102, "Плановый обход", "замечаний нет");
  TEventFields alarm;
  alarm.Value = 12.5;
  alarm.Setpoint = 2;
  alarm.Beyond = 1;
  Store.Event(At(0), 3, kEventAlarm, {1, 2, 3}, alarm);
  Store.Point(kStorePointAnalog, {1, 2, 9}, "Уровень");
  // The key packs channel, RTU - 1 and point - 1 as 8, 8 and 16 bits, and the second number holds
  // the setpoint in its high word. For 1:2:9 and setpoint 4 that gives 1, 1, 8 and 4. Leaving out
  // either - 1 would miss the row.
  Store.Writer().UpsertAlarm(uint32_t(1) << 24 | 1 << 16 | 8, 4u << 16 | 1, "Нижняя аварийная");
  TEventFields low = alarm;
  low.Setpoint = 4;
  // Setpoint 4 has no name of its own for this point, which is what sends the lookup to the Alarms
  // table. Importance 2 gives the warning word where 3, in the event above, gives the alarm word.
  Store.Event(At(0), 2, kEventAlarm, {1, 2, 9}, low);
  TEventFields control;
  control.Value = 1;
  // A result of 5 is an error, and its text is taken from the store. It replaces the state word
  // that Value would give; without a stored text the state would be the general wording with the
  // number.
  control.Result = 5;
  control.Operator = "Иванов";
  Store.Event(At(1), 0, kEventControl, {1, 2, 4}, control);
  TEventFields message;
  message.MessageIndex = 1;
  Store.Event(At(2), 0, kEventIndexedMessage, {0, 0, 0}, message);
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 4u);
  EXPECT_EQ(view.Record(0).StateText, "Тревога (12,500)");
  EXPECT_EQ(view.Record(0).TypeText, "Верхняя");
  EXPECT_EQ(view.Record(0).NameText, "Давление");
  EXPECT_EQ(view.Record(1).StateText, "Предупреждение (12,500)");
  EXPECT_EQ(view.Record(1).TypeText, "Нижняя аварийная");  // from the Alarms table, cp866 on the wire
  EXPECT_EQ(view.Record(1).NameText, "Уровень");
  EXPECT_EQ(view.Record(2).StateText, "Нет ответа КП");
  EXPECT_EQ(view.Record(2).OperatorText, "Иванов");
  EXPECT_EQ(view.Record(3).NameText, "Плановый обход\r\nзамечаний нет");
  EXPECT_EQ(view.Record(3).AddressText, "#MSG");
}

// Names and texts are limited in characters: Cyrillic ones keep all their
// letters up to the limit (64 for points, 32 for setpoints, the payload's 18
// bytes for a carried message).
TEST_F(EventQueryStore, CyrillicNamesKeepTheirLengthInCharacters) {
  const std::string pointName = "Выключатель линии 110 кВ Северная-2 ячейка 14";  // 45 letters, 80 bytes
  // Each letter here takes two bytes in UTF-8, so a limit counted in bytes and one counted in
  // characters cut at different places.
  std::string longName;
  for (int i = 0; i < 70; ++i) longName += "Ж";
  Store.Point(kStorePointStatus, {1, 2, 3}, pointName);
  // This name arrives as a Name= line of the point's properties, not as the name argument, and has
  // to obey the same limit.
  Store.Point(kStorePointStatus, {1, 2, 4}, "", "Name=" + longName + "\r\n");
  Store.Point(kStorePointAnalog, {1, 2, 5}, "Давление");
  // 25 characters but 48 bytes: within the limit of 32 only when characters are counted.
  Store.Writer().UpsertSetpoint({1, 2, 5}, 2, "Верхняя аварийная уставка");
  Store.Event(At(0), 1, kEventStatus, {1, 2, 3}, Value(1));
  Store.Event(At(1), 1, kEventStatus, {1, 2, 4}, Value(1));
  TEventFields alarm;
  alarm.Value = 12.5;
  alarm.Setpoint = 2;
  alarm.Beyond = 1;
  Store.Event(At(2), 3, kEventAlarm, {1, 2, 5}, alarm);
  TEventFields message;
  message.MessageCode = 5;
  message.Text1 = "Пожарная тревога в ЗРУ-6";  // 24 letters: the payload keeps 18
  // For a message the first number of the address is the kind, 256, not a channel. The payload has
  // 22 bytes, of which 4 hold the code and 18 are left for the text, one byte a letter.
  Store.Event(At(3), 0, kEventMessage, {256, 0, 0}, message);
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 4u);
  EXPECT_EQ(view.Record(0).NameText, pointName);
  // 64 characters of two bytes each, so the expected name is the first 128 bytes of the 140.
  EXPECT_EQ(view.Record(1).NameText, longName.substr(0, 64 * 2));
  EXPECT_EQ(view.Record(2).TypeText, "Верхняя аварийная уставка");
  EXPECT_EQ(view.Record(3).NameText, "Пожарная тревога в");
}

// Every date text the store takes is read the same way: one-digit fields,
// one to three fraction digits (three are milliseconds, fewer hundredths).
TEST_F(EventQueryStore, DateTextsInEveryFormTheStoreTakes) {
  const struct {
    const char* Text;
    int Milliseconds;
  } cases[] = {{"1.2.2024 10:00:11.500", 11500}, {"01.02.2024 10:00:11.099", 11099}, {"1.2.2024 10:0:11.099", 11099},
               {"1.2.2024 10:00:11.05", 11050},  {"01.02.2024 10:00:11.5", 11050},   {"1.2.2024 10:00:11", 11000}};
  int point = 1;
  // Every case gets its own point number, from 1 up, which later tells which case a record came
  // from.
  for (const auto& c : cases) Store.Event(c.Text, 1, kEventStatus, {1, 2, point++}, Value(1));
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), std::size(cases));
  const TDateTime base = EncodeDate(2024, 2, 1) + EncodeTime(10, 0, 0);
  for (size_t i = 0; i < view.RecordCount(); ++i) {
    const TEventLogRecord& r = view.Record(i);
    // Records come in time order, not in the order of the cases, so the index is read back from
    // the address: #TC1:2:6 leads to cases[5], which has no fraction and therefore comes first.
    const auto& c = cases[std::stoi(r.AddressText.substr(r.AddressText.rfind(':') + 1)) - 1];
    EXPECT_NEAR((r.Time - base) * kMSecsPerDay, c.Milliseconds, 1e-3) << c.Text;
  }
}

// Values that are not numbers read as the number formatter writes them.
TEST_F(EventQueryStore, NotANumberAndInfinitiesInEventValues) {
  Store.Point(kStorePointAnalog, {1, 2, 5}, "Давление");
  // The store keeps no NaN in a value column: the floats go in the raw payload.
  const float values[] = {std::nanf(""), -std::nanf(""), HUGE_VALF, -HUGE_VALF};
  int second = 0;
  for (float v : values) {
    // A zeroed payload of the full 22 bytes with the float at its start, which is where both event
    // types below keep their value.
    std::string raw(22, '\0');
    std::memcpy(raw.data(), &v, sizeof v);
    TEventFields alarm;
    alarm.Raw = raw;
    // Without this the state would be the word for normal and the number would not show. Manual
    // does the same for the event set by hand, whose state is otherwise blank.
    alarm.Beyond = 1;
    Store.Event(At(second), 0, kEventAlarm, {1, 2, 5}, alarm);
    TEventFields manual;
    manual.Raw = raw;
    manual.Manual = 1;
    Store.Event(At(second + 1), 0, kEventManualAnalog, {1, 2, 5}, manual);
    second += 2;
  }
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 8u);
  // One text for each pair of events, hence i / 2 below. The sign of a NaN is dropped, that of an
  // infinity is kept.
  const char* expected[] = {"NAN", "NAN", "INF", "-INF"};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(view.Record(i).StateText, expected[i / 2]) << i;
}

// Each batch reads on from the cursor's place, not from the start of the
// range: the events of the range come once each, in time order, also when
// many share one second and the import order differs from the time order.
TEST_F(EventQueryStore, BatchesReadOnFromTheCursor) {
  // Seconds run backwards from 60 to 54 and milliseconds cycle through 100 to 102, so 95 events
  // fall on just 21 different times and are stored out of time order. A cursor that remembered
  // only the time would skip or repeat events where a batch ends inside a tie. The points 1 to 95
  // are all different, so each event can be recognised.
  for (int i = 0; i < 95; ++i)
    Store.Event(At(60 - i % 7) + "." + std::to_string(100 + i % 3), 1, kEventStatus, {1, 2, 1 + i}, Value(1));
  TEventLogView& view = Open();
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 95u);
  EXPECT_EQ(Store.Counted().Batches, (std::vector<int>{20, 20, 20, 20, 15, 0}));
  std::set<std::string> seen;
  for (size_t i = 0; i < 95; ++i) {
    seen.insert(view.Record(i).AddressText);
    if (i) {
      // Equal neighbours are allowed because of the ties.
      EXPECT_LE(view.Record(i - 1).Time, view.Record(i).Time);
    }
  }
  // 95 records with 95 different addresses: none came twice, so none is missing either.
  EXPECT_EQ(seen.size(), 95u);
}

// The view asks for a point's class data with every event. Within one report
// the store answers a repeated question from its snapshot; what changes
// between reports shows in the next one, and reads outside a report see
// every change at once.
TEST_F(EventQueryStore, LookupsOfOneReportComeFromItsSnapshot) {
  Store.Writer().UpsertClass(3, "ClassName=Выключатели\r\nClassNumber=3\r\n1Txt=Включен");
  Store.Writer().UpsertClass(5, "ClassName=Задвижки\r\nClassNumber=5\r\n1Txt=Открыта");
  Store.Writer().UpsertPoint(kStorePointStatus, {1, 2, 3}, "Выключатель", std::nullopt, 3);
  Store.Writer().UpsertPoint(kStorePointStatus, {1, 2, 4}, "Задвижка", std::nullopt, 5);
  Store.Writer().UpsertSetpoint({4, 5, 6}, 1, "Верхняя");
  Store.Writer().UpsertAlarm(uint32_t(4) << 24 | 4 << 16 | 6, 2u << 16, "Нижняя");  // 4:5:7, setpoint 2
  TEventFields alarm;
  alarm.Value = 12.5;
  alarm.Beyond = 1;
  // Each second holds a status event and then an alarm, with the points alternating. The records
  // therefore repeat in fours: 1:2:3, 4:5:6, 1:2:4, 4:5:7. Records 0 and 8 ask the same question,
  // as do 2 and 10.
  for (int i = 0; i < 6; ++i) {
    Store.Event(At(i), 1, kEventStatus, {1, 2, 3 + i % 2}, Value(1));
    alarm.Setpoint = 1 + i % 2;
    Store.Event(At(i), 1, kEventAlarm, {4, 5, 6 + i % 2}, alarm);
  }
  TEventLogView& view = Open();
  TTelemetryLink& link = Store.Counted();
  // The state word and type of the status events, the type of the alarms, in order.
  auto report = [&](bool bracketed) {
    if (bracketed) link.BeginReportReads(Store.Handle());
    view.ReqBtnClick();
    if (bracketed) link.EndReportReads(Store.Handle());
    std::vector<std::string> texts;
    for (size_t i = 0; i < view.RecordCount(); ++i)
      texts.push_back(view.Record(i).StateText + "/" + view.Record(i).TypeText);
    return texts;
  };
  // Writes through a separate writer in one transaction while the view stays connected, so the
  // view is not told of the change and has to find it by reading.
  auto change = [&](auto write) {
    TStoreWriter writer(Store.Path());
    writer.Begin();
    write(writer);
    writer.Commit();
  };
  const std::vector<std::string> first = {"Включен/Выключатели", "12,500/Верхняя", "Открыта/Задвижки", "12,500/Нижняя"};
  std::vector<std::string> texts = report(true);
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), first);
  EXPECT_EQ(texts[8], first[0]);
  EXPECT_EQ(texts[10], first[2]);
  EXPECT_EQ(Store.Counted().ClassDataCalls, 6);  // still asked for every status event

  // Changes each kind of answer the report depends on: a class text, the class of a point, a
  // setpoint name and an alarm row. Point 1:2:4 moves from class 5 to class 3, so both points must
  // then show the same words.
  change([](TStoreWriter& w) {
    w.UpsertClass(3, "ClassName=Выключатели 10 кВ\r\nClassNumber=3\r\n1Txt=Вкл.");
    w.UpsertPoint(kStorePointStatus, {1, 2, 4}, "Задвижка", std::nullopt, 3);
    w.UpsertSetpoint({4, 5, 6}, 1, "Верхняя аварийная");
    w.UpsertAlarm(uint32_t(4) << 24 | 4 << 16 | 6, 2u << 16, "Нижняя аварийная");
  });
  // The clock has not moved since the first report, so the new texts cannot come from a name
  // refresh: class data and setpoint names are asked for again in every report.
  texts = report(true);
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
            (std::vector<std::string>{"Вкл./Выключатели 10 кВ", "12,500/Верхняя аварийная", "Вкл./Выключатели 10 кВ",
                                      "12,500/Нижняя аварийная"}));

  // Without the bracket every call reads the store: a change between two
  // calls shows in the second.
  change([](TStoreWriter& w) { w.UpsertClass(3, "ClassName=Выключатели\r\nClassNumber=3\r\n1Txt=Включен"); });
  EXPECT_EQ(report(false)[0], first[0]);
  // The cached description of 1:2:3 is used directly, so the next call reads class data into the
  // same object that the report has just filled with the older text.
  TStatusDynam* d = static_cast<TStatusDynam*>(view.StatusCache().Find(1, 2, 3));
  ASSERT_NE(d, nullptr);
  change([](TStoreWriter& w) { w.UpsertClass(3, "ClassName=Выключатели\r\nClassNumber=3\r\n1Txt=Замкнут"); });
  ASSERT_TRUE(ReadClassData(link, Store.Handle(), 1, 2, 3, d->Classes));
  EXPECT_EQ(d->Classes.Value("1Txt"), "Замкнут");
  // A class asked for by its number is another question than a point's class.
  link.BeginReportReads(Store.Handle());
  ClassData byNumber, byPoint;
  // With 0xFFFF for both channel and RTU the third number is a class number. Class 5 still has its
  // first text, while 1:2:4 now belongs to class 3, so a snapshot that mixed up the two questions
  // would give equal answers.
  ASSERT_TRUE(ReadClassData(link, Store.Handle(), 0xFFFF, 0xFFFF, 5, byNumber));
  ASSERT_TRUE(ReadClassData(link, Store.Handle(), 1, 2, 4, byPoint));
  link.EndReportReads(Store.Handle());
  EXPECT_EQ(byNumber.Value("1Txt"), "Открыта");
  EXPECT_EQ(byPoint.Value("1Txt"), "Замкнут");
}

// The whole range costs work in proportion to its events: batch by batch
// the store visits about the rows it returns, whatever the range's size.
TEST_F(EventQueryStore, BatchQueryWorkGrowsLinearly) {
  // Reads a range as the view does, 20 events at a time, and returns the store's steps per event.
  // The last Id of a batch must become the next cursor, or the same batch would come for ever. A
  // range without events gives 0, which the check for a positive result catches.
  auto stepsPerEvent = [](const std::string& path, int64_t from, int64_t to) {
    TTelemetryStore store;
    EXPECT_TRUE(store.Open(path));
    int64_t cursor = 0, events = 0;
    for (;;) {
      const std::vector<TStoredEvent> batch = store.Events(from, to, 0xFFFF, cursor, 20);
      if (batch.empty()) break;
      events += static_cast<int64_t>(batch.size());
      cursor = batch.back().Id;
    }
    return events ? double(store.EventQuerySteps()) / double(events) : 0.0;
  };
  for (int i = 0; i < 4000; ++i) Store.Event(At(i), 1, kEventStatus, {1, 2, 3}, Value(i % 2));
  Store.Connect();
  const int64_t from = LocalDateTimeToUnix(EncodeDate(2024, 2, 1));
  // The range starts at midnight and the events at 10:00, one a second, so ten hours and 400
  // seconds reach the first 400 of them.
  const double small = stepsPerEvent(Store.Path(), from, from + 10 * 3600 + 400);  // 400 events
  const double large = stepsPerEvent(Store.Path(), from, from + 86400);            // 4000 events
  EXPECT_GT(small, 0.0);
  // If each batch scanned from the start of the range, the cost per event would grow about tenfold
  // from 400 to 4000 events: roughly 10 rows an event against 100. The factor 1.5 leaves room for
  // fixed costs yet catches that.
  EXPECT_LT(large, small * 1.5) << "steps per event: " << small << " for 400 events, " << large << " for 4000";
}

}  // namespace
}  // namespace nuv2xls::test
