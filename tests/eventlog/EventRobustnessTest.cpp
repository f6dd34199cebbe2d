// Random server answers and random filter files: never a crash, never a read
// outside a buffer (run under the sanitizers); only the documented errors.
#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

#include "EventTestSupport.h"
#include "eventlog/EventFilterFile.h"
#include "eventlog/EventTime.h"

namespace nuv2xls::test {
namespace {

// The seed is fixed, so a failure repeats with the same events. EConvertError is the one exception
// accepted; another type would escape the loop and fail the test.
TEST(EventRobustness, RandomEventsRenderOrFailCleanly) {
  std::mt19937 random(7);
  const uint16_t types[] = {1, 2, 4, 8, 16, 32, 0x2000, 0x8000, 0x100, 0xFFFF};
  TViewFixture f;
  // Kind 256 is the one that gets rendered, and the top two bytes of the code, printed as channel
  // and RTU, are at their maximum of 255.
  f.Link.IndexedMessages[1] = {256, 0xFFFFFF66, "a", "b"};
  f.Link.ClassTexts[{1, 1, 1}] = "ClassNumber=3\r\nClassName=x\r\nF255Name=y";
  TEventLogView& view = f.Make();
  int kept = 0, bad = 0;
  for (int i = 0; i < 20000; ++i) {
    TRawEvent e{};
    for (auto& b : e.Payload) b = static_cast<uint8_t>(random());
    if (random() % 8 == 0) {
      for (auto& c : e.DateText) c = static_cast<char>(random());  // garbage, maybe without a NUL
    } else {
      // The day stays within 1 to 28, so these dates exist in February.
      std::snprintf(e.DateText, sizeof e.DateText, "%u.2.2024 10:%02u:%02u.%u", 1 + unsigned(random() % 28),
                    unsigned(random() % 60), unsigned(random() % 60), unsigned(random() % 1000));
    }
    e.Importance = static_cast<uint16_t>(random() % 6);
    e.Type = types[random() % 10];
    // Channel 256 is mixed in because type 0x8000 events are kept only with that value.
    e.Channel = static_cast<uint16_t>(random() % 3 == 0 ? 256 : random() % 3);
    e.Rtu = static_cast<uint16_t>(random() % 3);
    e.Point = static_cast<uint16_t>(random() % 3);
    // Writes index 1 in little-endian order. A random 32-bit index would hardly ever hit the
    // single stored message.
    if (e.Type == 0x2000 && random() % 2) e.Payload[0] = 1, e.Payload[1] = e.Payload[2] = e.Payload[3] = 0;
    try {
      kept += view.AddEvent(e);
    } catch (const EConvertError&) {
      ++bad;
    }
  }
  // These bounds keep the test from passing emptily: about one event in eight, some 2500, gets a
  // garbage date, and enough others must pass the filter.
  EXPECT_GT(kept, 1000);
  EXPECT_GT(bad, 100);
  // Also covers events that ended in an exception: their blocks must have been released on the way
  // out.
  EXPECT_EQ(f.Link.Outstanding, 0);
}

TEST(EventRobustness, RandomFilterFilesLoad) {
  std::mt19937 random(11);
  const char* pieces[] = {"[EventFilter]",
                          "[EventFilter.IncludeList_Lines]",
                          "[EventFilter.ObjectsList_Lines]",
                          "Count=",
                          "Item",
                          "ClassesChecks=",
                          "FormVersion=",
                          "cbStatus_Checked=",
                          "MatchArea_ItemIndex=",
                          "True",
                          "False",
                          "=",
                          "\r\n",
                          "\n",
                          "\xC0\xFF",
                          "99999999999999999",
                          "-",
                          "0",
                          "7",
                          "\"",
                          ";"};
  StatusClassCatalogue classes;
  classes.Add("(не указано)", 0);
  TfrmEventFilter filter(classes);
  char name[] = "/tmp/nuv2xls-random-filter-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // One filter object takes all 300 files, so whatever a load leaves behind meets the next one.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = 0; n < 60; ++n) text += pieces[random() % (sizeof pieces / sizeof *pieces)];
    std::FILE* out = std::fopen(name, "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    ReadFilterFile(filter, name);
    // A file has 60 pieces, so a longer list would mean that a huge Count was believed or that
    // lines piled up from earlier rounds.
    EXPECT_LE(filter.Controls.IncludeList.Lines.size(), 60u);
  }
  std::remove(name);
}

}  // namespace
}  // namespace nuv2xls::test
