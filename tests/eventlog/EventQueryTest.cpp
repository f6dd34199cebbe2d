// Query details that need a scripted link: stops, bad texts, descriptions,
// and the reserve index checked against the plain scan.
#include <gtest/gtest.h>

#include <random>

#include "EventTestSupport.h"
#include "eventlog/EventTime.h"

namespace nuv2xls::test {
namespace {

// Runs the event query on raw events supplied by a scripted link, which makes it possible to
// deliver bad dates, odd orders and chosen names. Events take one of two ways: ReqBtnClick fetches
// the list in Link.Events, while AddEvent and the fixture's Add hand over a single event at once.
// Make builds the view and comes before either. The link's Properties and Names together with
// Ticks decide which description an event gets, and the last test runs two views on equal input to
// compare two ways of judging reserve events. Date supplies the texts, counting seconds from
// 10:00:00 and adding a fraction only when ms is not negative.
std::string Date(int second, int ms = -1) {
  char text[64];
  if (ms < 0)
    std::snprintf(text, sizeof text, "01.02.2024 %02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
  else
    std::snprintf(text, sizeof text, "01.02.2024 %02d:%02d:%02d.%03d", 10 + second / 3600, second / 60 % 60,
                  second % 60, ms);
  return text;
}

TEST(EventQuery, StopRequestEndsAfterTheCurrentEvent) {
  TViewFixture f;
  // Delivered from the latest to the earliest, second 100 down to 71, so sorted output can be told
  // from delivery order.
  for (int i = 0; i < 30; ++i) f.Link.Events.push_back(TEventBytes(Date(100 - i).c_str(), 1, 1, 1, 2, 3).U8(0, 1));
  TEventLogView& view = f.Make();
  int seen = 0;
  view.ProcessMessages = [&] {
    // The callback runs once per event. The fifth call asks for the stop, and the event in hand is
    // still recorded.
    if (++seen == 5) view.RequestStop();
  };
  view.ReqBtnClick();
  ASSERT_EQ(view.RecordCount(), 5u);
  // The stop came within the first batch, so no second one was requested.
  EXPECT_EQ(f.Link.EventLogCalls, 1);
  // The five events delivered were seconds 100 down to 96. They are sorted although the query was
  // cut short.
  EXPECT_EQ(view.Record(0).DateText, Date(96));  // sorted
  EXPECT_EQ(view.Record(4).DateText, Date(100));
  // the next query clears the request
  view.ProcessMessages = nullptr;
  // Had the request stayed set, this query would have ended early too instead of bringing all 30.
  view.ReqBtnClick();
  EXPECT_EQ(view.RecordCount(), 30u);
}

TEST(EventQuery, BadDateTextLeavesTheQueryWithTheRecordsSoFar) {
  TViewFixture f;
  f.Link.Events.push_back(TEventBytes(Date(5).c_str(), 1, 1, 1, 2, 3));
  f.Link.Events.push_back(TEventBytes(Date(1).c_str(), 1, 1, 1, 2, 3));
  // The form is right but the day does not exist. The exception leaves the query before the sort,
  // so the two earlier records stay in delivery order.
  f.Link.Events.push_back(TEventBytes("31.02.2024 10:00:00", 1, 1, 1, 2, 3));
  TEventLogView& view = f.Make();
  EXPECT_THROW(view.ReqBtnClick(), EConvertError);
  ASSERT_EQ(view.RecordCount(), 2u);
  EXPECT_EQ(view.Record(0).DateText, Date(5));  // unsorted
  for (const char* bad : {"", "garbage", "01.02.2024 24:00:00", "01.13.2024 10:00:00", "01.02.2024 10:00:00.1234"})
    EXPECT_THROW(ParseEventDateTime(bad), EConvertError) << bad;
  // a date text that fills all 24 bytes without a terminator is cut there
  TRawEvent full = TEventBytes("", 1, 1, 1, 2, 3);
  // The text is exactly 24 characters long, so no terminator remains and reading must stop at the
  // end of the field. Its four fraction digits are then refused.
  std::memcpy(full.DateText, "01.02.2024 10:00:00.1234", 24);
  EXPECT_THROW(view.AddEvent(full), EConvertError);
}

// Texts outside the usual form are read by the scanner's rules: blanks before
// a number, several blanks, leading zeros beyond four digits, a missing
// fraction or seconds.
TEST(EventQuery, UnusualDateTextsReadAsTheScannerReadsThem) {
  const TDateTime base = EncodeDate(2024, 2, 1) + EncodeTime(10, 0, 0);
  const struct {
    const char* Text;
    int Milliseconds;
  } cases[] = {{"01.02.2024 10:00:11.099", 11099},
               {" 1.2.2024 10:00:11.099", 11099},
               {"1.2.2024  10:00:11.5", 11050},
               {"01.02.02024 10:00:11", 11000},
               {"01.02.2024 10:00:00011.05", 11050},
               {"01.02.2024 10:00:11.", 11000},
               {"01.02.2024 10:00", 0}};
  for (const auto& c : cases)
    EXPECT_NEAR((ParseEventDateTime(c.Text) - base) * kMSecsPerDay, c.Milliseconds, 1e-3) << c.Text;
  // Being lenient ends at the fraction: more than three digits are an error, not something to
  // round.
  EXPECT_THROW(ParseEventDateTime("01.02.2024 10:00:11.12345"), EConvertError);
}

TEST(EventQuery, QuickCheckComesBeforeAnyServerRequest) {
  TViewFixture f;
  TEventLogView& view = f.Make();
  view.SelectionFilter.StartTime = EncodeDate(2024, 2, 1) + EncodeTime(10, 0, 0);
  view.SelectionFilter.EndTime = EncodeDate(2024, 2, 1) + EncodeTime(11, 0, 0);
  // Refused for its time, two milliseconds before the range opens. AddEvent returns false and
  // leaves no trace in the counts checked below.
  EXPECT_FALSE(view.AddEvent(TEventBytes("01.02.2024 09:59:59.998", 1, 1, 1, 2, 3)));
  EXPECT_TRUE(view.AddEvent(TEventBytes("01.02.2024 10:00:00.000", 1, 1, 1, 2, 3)));
  EXPECT_TRUE(view.AddEvent(TEventBytes("01.02.2024 10:59:59.999", 1, 1, 1, 2, 3)));
  // The end is not part of the range: an event there opens the next period.
  EXPECT_FALSE(view.AddEvent(TEventBytes("01.02.2024 11:00:00", 1, 1, 1, 2, 3)));
  EXPECT_FALSE(view.AddEvent(TEventBytes("01.02.2024 11:00:00.002", 1, 1, 1, 2, 3)));
  // The status type 1 is missing from this mask, so the next event is refused for its type
  // although its time is in range.
  view.SelectionFilter.TypeMask = 0x0002;
  EXPECT_FALSE(view.AddEvent(TEventBytes(Date(0).c_str(), 1, 1, 1, 2, 3)));
  // Six events were offered and two accepted, and only those two asked for class data. They belong
  // to one point, hence a single cached description.
  EXPECT_EQ(f.Link.ClassDataCalls, 2);
  EXPECT_EQ(view.StatusCache().Count(), 1u);
}

TEST(EventQuery, DescriptionsRefreshOncePerMinute) {
  TViewFixture f;
  f.Link.Properties[{1, 2, 3}] = "Kind=TC\r\nName=Насос 1  \r\nReserving=6:7:8\r\n";
  // This point has no properties, so its name comes from the second source. Point 1:2:5 below has
  // neither and gets the placeholder text with its address.
  f.Link.Names[{kObjectKindStatus, 1, 2, 4}] = "Насос 2";
  f.Make();
  const TEventLogRecord* r = f.Add(TEventBytes(Date(0).c_str(), 1, 1, 1, 2, 3).U8(0, 1));
  EXPECT_EQ(r->NameText, "Насос 1");
  EXPECT_EQ(r->AddressSuffix, "{6:7:8}");
  r = f.Add(TEventBytes(Date(1).c_str(), 1, 1, 1, 2, 4));
  EXPECT_EQ(r->NameText, "Насос 2");
  r = f.Add(TEventBytes(Date(2).c_str(), 1, 1, 1, 2, 5));
  EXPECT_EQ(r->NameText, "Отсутствует описатель ТC 1:2:5");

  f.Link.Properties[{1, 2, 3}] = "Name=Насос 1а\r\nReserve=9:9:9";
  // One millisecond short of the refresh age the old name still holds; the step of 1 further down
  // reaches the age and brings the new name and reserve address.
  f.Ticks.Now += kNameRefreshMilliseconds - 1;
  EXPECT_EQ(f.Add(TEventBytes(Date(3).c_str(), 1, 1, 1, 2, 3))->NameText, "Насос 1");
  f.Ticks.Now += 1;
  r = f.Add(TEventBytes(Date(4).c_str(), 1, 1, 1, 2, 3));
  EXPECT_EQ(r->NameText, "Насос 1а");
  EXPECT_EQ(r->AddressSuffix, "{9:9:9}");
  // the tick wraps around 2^32
  f.Ticks.Now = 0xFFFFFFF0u;
  f.Add(TEventBytes(Date(5).c_str(), 1, 1, 1, 2, 3));
  f.Link.Properties[{1, 2, 3}] = "Name=Насос 1б";
  // The age is an unsigned difference: from 0xFFFFFFF0 to 100 is 16 + 100 = 116 ms. The
  // description is therefore still fresh and the changed name is not read yet.
  f.Ticks.Now = 100;
  EXPECT_EQ(f.Add(TEventBytes(Date(6).c_str(), 1, 1, 1, 2, 3))->NameText, "Насос 1а");

  // a long name is cut at 64 characters, not bytes
  f.Link.Properties[{1, 2, 6}] = "Name=" + std::string(40, 'x') + std::string(20, 'a') + "ЖЖЖЖЖЖ";
  EXPECT_EQ(f.Add(TEventBytes(Date(7).c_str(), 1, 1, 1, 2, 6))->NameText,
            std::string(40, 'x') + std::string(20, 'a') + "ЖЖЖЖ");
}

TEST(EventQuery, FindDescriptionByAddressAndPointZero) {
  TStatusList cache;
  // The cache owns the description; the returned pointer serves only to compare identities.
  auto add = [&](TPointAddress a) {
    TDynam& d = cache.Add(std::make_unique<TStatusDynam>());
    d.SetAddress(a);
    return &d;
  };
  TDynam* a = add({1, 2, 5});
  TDynam* b = add({1, 2, 7});
  TDynam* c = add({1, 3, 7});
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 2, 7), b);
  // Point 0 matches no entry exactly, so the first one with the same channel and RTU is taken, in
  // the order of adding.
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 2, 0), a);
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 3, 0), c);
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 2, 9), nullptr);
  // The search must follow an entry's current address, not the one it had when added: 1:2:5 is no
  // longer found once the entry has moved.
  a->SetAddress({1, 2, 0});
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 2, 5), nullptr);
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 2, 0), a);
  a->SetAddress({4, 4, 4});
  // With the first entry gone to 4:4:4, the next one of channel 1 and RTU 2 answers for point 0.
  EXPECT_EQ(TEventLogView::FindDescription(cache, 1, 2, 0), b);
  EXPECT_EQ(TEventLogView::FindDescription(cache, 4, 4, 4), a);
}

TEST(EventQuery, AutoAcknowledgeAndViewFilter) {
  TViewFixture f;
  TEventLogView& view = f.Make();
  view.AutoAcknowledge = true;
  view.ViewFilterOn = true;
  view.ViewFilter.ApplyControls();
  view.ViewFilter.StartTime = EncodeDate(2024, 1, 1);
  view.ViewFilter.EndTime = EncodeDate(2025, 1, 1);
  // The event below is a status event, which this mask does not contain. It is recorded all the
  // same, hidden, and acknowledged like a visible one.
  view.ViewFilter.TypeMask = kEventAlarm;
  const TEventLogRecord* r = f.Add(TEventBytes(Date(0).c_str(), 1, 1, 1, 2, 3));
  ASSERT_TRUE(r);  // the view filter only marks visibility
  EXPECT_FALSE(r->Visible);
  EXPECT_EQ(r->Acknowledged, 1);
}

// Random status traffic over few points with reserve addresses that change
// under the records: the index must give exactly what the plain scan gives.
TEST(EventQuery, ReserveIndexAgreesWithThePlainScan) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<TRawEvent> events;
    for (int i = 0; i < 1500; ++i) {
      const int types[] = {1, 1, 1, 1, 4, 8, 16, 2};
      const uint16_t type = static_cast<uint16_t>(types[pick(8)]);
      // Times advance by 3 s per event with up to 39 s of scatter, so events arrive out of order
      // and many lie close to the 30-second limit on either side. Few addresses are used, so the
      // same points come up again and again.
      TEventBytes e(Date(i * 3 + pick(40)).c_str(), 1, type, uint16_t(pick(3)), uint16_t(pick(3)), uint16_t(pick(4)));
      e.U8(0, uint8_t(pick(2)));
      switch (pick(6)) {
        case 0: e.U32(2, 0x52535256); break;
        case 1: e.U32(2, 0xEEAAEE00 | uint32_t(pick(2) ? 0x08 : 0)); break;
        default: break;
      }
      // The reserve address is drawn from the same small ranges as the event's own, which makes it
      // likely to name a point that really occurs.
      e.U8(6, uint8_t(pick(3))).U8(7, uint8_t(pick(3))).U16(8, uint16_t(pick(4)));
      events.push_back(e);
    }
    TViewFixture plain, indexed;
    // Both views get copies of one list, so a difference in the results can only come from the way
    // reserve events are judged.
    plain.Link.Events = events;
    indexed.Link.Events = events;
    plain.Make().PlainReserveJudgement = true;
    indexed.Make();
    // Odd seeds run without a limit. Even seeds run with 1000 against 1500 events, so the index
    // can also be tested while old records are being dropped.
    const int limit = seed % 2 ? 0 : 1000;
    plain.View->RecordLimit = limit;
    indexed.View->RecordLimit = limit;
    plain.View->ReqBtnClick();
    indexed.View->ReqBtnClick();
    ASSERT_EQ(plain.View->RecordCount(), indexed.View->RecordCount());
    int twins = 0;
    for (size_t i = 0; i < plain.View->RecordCount(); ++i) {
      // The records must be the same ones in the same places before their flags can be compared.
      ASSERT_EQ(plain.View->Record(i).Id, indexed.View->Record(i).Id);
      ASSERT_EQ(plain.View->Record(i).FromReserve, indexed.View->Record(i).FromReserve)
          << "seed " << seed << " id " << plain.View->Record(i).Id;
      twins += plain.View->Record(i).FromReserve;
    }
    // Makes sure the comparison had something to compare: two views that marked nothing would
    // agree as well.
    EXPECT_GT(twins, 20) << seed;
  }
}

}  // namespace
}  // namespace nuv2xls::test
