/*
 * Turns hand-built event payloads into records through a view on a fake link and compares every
 * text a record shows. A payload is built by writing bytes, words, floats and texts at fixed
 * offsets; Add passes it to the view and gives back the record, or null when the event is dropped.
 * Names, class texts and message rows must be put into the link before Add, because the texts are
 * made while the event is added. The table test takes a new fixture for each case so that nothing
 * cached carries over, while the two tests after it send several events through one fixture to see
 * what does.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EventTestSupport.h"
#include "platform/Encoding.h"

namespace nuv2xls::test {
namespace {

// Has no fraction, so a test can tell whether one was added to the date text.
constexpr const char* kDate = "01.02.2024 10:00:00";

// One event and the texts expected for it. Setup may be null, and the texts count only when Kept
// is true. Importance is the one shown: the event's own plus 2, so 0 to 3 become 2 to 5, except
// that a cleared alarm signal and an analog value back to normal fall to 2 even when sent with 3.
struct TRenderCase {
  const char* Title;
  std::function<void(TFakeLink&)> Setup;
  TEventBytes Event;
  bool Kept;
  const char* Name;
  const char* State;
  const char* Type;
  const char* Operator;
  const char* Address;
  const char* Suffix;
  int Importance;
};

// Takes the time text from the fake link itself, so the expected suffix follows whatever form and
// time zone the link uses.
std::string StampText(uint32_t stamp) {
  char text[kUtimeTextBufferSize] = {};
  TFakeLink().Utime2Str(stamp, text);
  return text;
}

// The spaces after the first name are deliberate: the records must show it without them. Cases
// that leave this setup out get the text for a missing description instead.
void Named(TFakeLink& link) {
  link.Names[{kObjectKindStatus, 1, 2, 3}] = "Выключатель Q1  ";
  link.Names[{kObjectKindAnalog, 4, 5, 6}] = "Давление";
}

TEST(EventRender, EveryTypeAndPayloadForm) {
  const uint32_t stamp = 1706770800;
  // Operator names travel in cp866, while the carried message texts below are cp1251; mixing the
  // two would garble the Cyrillic.
  const std::string operatorOem = Utf8ToCp866("Иванов");
  // The event arguments are date, importance, type and the three address numbers; the calls after
  // them fill the payload by offset. The meaning of an offset depends on the type: byte 0 is the
  // state of a signal, a float starts there for an analog value, and a message has its code there.
  const TRenderCase cases[] = {
      {"alarm signal cleared, no 0Txt", Named, TEventBytes(kDate, 3, 1, 1, 2, 3).U8(0, 0).U8(1, 1), true,
       "Выключатель Q1", "СНЯТ", "АПС", "", "#TC1:2:3", "", 2},
      {"alarm signal raised", Named, TEventBytes(kDate, 3, 1, 1, 2, 3).U8(0, 1).U8(1, 1), true, "Выключатель Q1",
       "ВЗВЕДЕН", "АПС", "", "#TC1:2:3", "", 5},
      {"ordinary signal with 0Txt",
       [](TFakeLink& l) {
         // The class text has a word for state 0, so it replaces the built-in one. Importance
         // stays at 1 + 2 = 3 although the signal is off, because byte 1 does not mark it as an
         // alarm signal.
         Named(l);
         l.ClassTexts[{1, 2, 3}] = "0Txt=Открыт\r\n1Txt=Закрыт";
       },
       TEventBytes(kDate, 1, 1, 1, 2, 3).U8(0, 0), true, "Выключатель Q1", "Открыт", "ТС", "", "#TC1:2:3", "", 3},
      {"class number above 0 names the type",
       [](TFakeLink& l) {
         // A class number above 0 puts the class name in place of the general type text. The lines
         // are parted by a single line feed here and by a carriage return and line feed elsewhere;
         // both must be understood.
         l.ClassTexts[{1, 2, 3}] = "ClassName=Разъединитель\nClassNumber=4";
       },
       TEventBytes(kDate, 0, 1, 1, 2, 3).U8(0, 1), true, "Отсутствует описатель ТC 1:2:3", "ВКЛ", "Разъединитель", "",
       "#TC1:2:3", "", 2},
      {"other value: no state word", Named, TEventBytes(kDate, 0, 1, 1, 2, 3).U8(0, 2), true, "Выключатель Q1", "",
       "ТС", "", "#TC1:2:3", "", 2},
      {"extension 0x14: line break, not valid, blocked", Named,
       TEventBytes(kDate, 0, 1, 1, 2, 3).U8(0, 1).U32(2, 0xEEAAEE14).U8(14, 0x01).U32(16, 0x0003), true,
       "Выключатель Q1", "00 - ОБРЫВ Н.А. БЛОК", "ТС", "", "#TC1:2:3", "", 2},
      {"extension 0x04: device fault", Named,
       TEventBytes(kDate, 0, 1, 1, 2, 3).U8(0, 1).U32(2, 0xEEAAEE04).U8(14, 0x02), true, "Выключатель Q1",
       "11 - НЕИСПР", "ТС", "", "#TC1:2:3", "", 2},
      {"extension 0x10: set by hand", Named,
       TEventBytes(kDate, 0, 1, 1, 2, 3).U8(0, 1).U32(2, 0xEEAAEE10).U32(16, 0x0008), true, "Выключатель Q1",
       "ВКЛ РУЧН.", "ТС", "", "#TC1:2:3", "", 2},
      {"reserve address and source stamp with milliseconds", Named,
       TEventBytes(kDate, 0, 1, 1, 2, 3)
           .U8(0, 1)
           .U32(2, 0x52535256)
           .U8(6, 2)
           .U8(7, 3)
           .U16(8, 15)
           .U32(10, stamp)
           .U16(20, 7),
       true, "Выключатель Q1", "ВКЛ", "ТС", "", "#TC1:2:3", "", 2},
      {"analog alarm of importance 3",
       [](TFakeLink& l) {
         // The spaces around the setpoint name must be gone in the record, as with point names.
         Named(l);
         l.SetpointNames[{4, 5, 6, 2}] = " Верхняя ";
       },
       TEventBytes(kDate, 3, 2, 4, 5, 6).F32(0, 12.5f).U16(4, 2).U8(6, 1), true, "Давление", "Тревога (12,500)",
       "Верхняя", "", "#TT4:5:6", "", 5},
      {"analog warning of importance 2, setpoint from the Alarms table",
       [](TFakeLink& l) {
         // No setpoint name is given, so the Alarms row decides. For 4:5:6 and setpoint 3 the key
         // holds 4, 5 - 1 and 6 - 1, and the high word of the second number holds 3; the 9 in its
         // low word does not hinder the match.
         Named(l);
         l.AlarmRows.push_back({uint32_t(4) << 24 | 4 << 16 | 5, 3u << 16 | 9, Utf8ToCp866("Нижняя аварийная")});
       },
       TEventBytes(kDate, 2, 2, 4, 5, 6).F32(0, -0.25f).U16(4, 3).U8(6, 1), true, "Давление", "Предупреждение (-0,250)",
       "Нижняя аварийная", "", "#TT4:5:6", "", 4},
      {"analog beyond a setpoint at importance 1, unknown setpoint", Named,
       TEventBytes(kDate, 1, 2, 4, 5, 6).F32(0, 7.0f).U16(4, 1).U8(6, 1), true, "Давление", "7,000",
       "Неизвестная уставка", "", "#TT4:5:6", "", 3},
      {"analog back to normal", Named, TEventBytes(kDate, 3, 2, 4, 5, 6).F32(0, 7.0f).U8(6, 0), true, "Давление",
       "Норма", "Неизвестная уставка", "", "#TT4:5:6", "", 2},
      {"analog without a name", nullptr, TEventBytes(kDate, 0, 2, 4, 5, 7).U8(6, 0), true,
       "Отсутствует описатель ТИ 4:5:7", "Норма", "Неизвестная уставка", "", "#TT4:5:7", "", 2},
      {"telecontrol executed", Named, TEventBytes(kDate, 0, 4, 1, 2, 3).U8(4, 1).U8(5, 1).Text(6, operatorOem), true,
       "Выключатель Q1", "ВКЛ", "ТУ", "Иванов", "#TC1:2:3", "", 2},
      {"telecontrol error 5", Named, TEventBytes(kDate, 0, 4, 1, 2, 3).U8(4, 1).U8(5, 5).Text(6, operatorOem), true,
       "Выключатель Q1", "Ошибка ТУ 5", "ТУ", "Иванов", "#TC1:2:3", "", 2},
      {"operator name of 16 characters has no terminator", Named,
       TEventBytes(kDate, 0, 4, 1, 2, 3).U8(5, 1).Text(6, Utf8ToCp866("АБВГДЕЖЗИКЛМНОПР")), true, "Выключатель Q1",
       "ОТКЛ", "ТУ", "АБВГДЕЖЗИКЛМНОПР", "#TC1:2:3", "", 2},
      {"manual setting of additional signal 3",
       [](TFakeLink& l) {
         // Byte 0 of 0xFF selects an additional signal, byte 1 its number and byte 4 its value.
         // F3Name gives the type text. A state word would be under F3, the value and Txt, as
         // F30Txt is in the next case; there is none for 1, so the bare digit shows.
         l.ClassTexts[{1, 2, 3}] = "F3Name=Режим";
       },
       TEventBytes(kDate, 0, 16, 1, 2, 3).U8(0, 0xFF).U8(1, 3).U8(4, 1).Text(6, operatorOem), true,
       "Отсутствует описатель ТC 1:2:3", "1", "Режим", "Иванов", "#TC1:2:3", "", 2},
      {"additional signal with state word and no name",
       [](TFakeLink& l) { l.ClassTexts[{1, 2, 3}] = "f3_0txt=x\r\nF30Txt=Дистанция"; },
       TEventBytes(kDate, 0, 16, 1, 2, 3).U8(0, 0xFF).U8(1, 3).U8(4, 0), true, "Отсутствует описатель ТC 1:2:3",
       "Дистанция", "F3", "", "#TC1:2:3", "", 2},
      {"manual setting of the signal itself", Named, TEventBytes(kDate, 0, 16, 1, 2, 3).U8(4, 0).Text(6, operatorOem),
       true, "Выключатель Q1", "ОТКЛ", "Вручную", "Иванов", "#TC1:2:3", "", 2},
      {"acknowledgement of one point", Named, TEventBytes(kDate, 0, 8, 1, 2, 3).Text(6, operatorOem), true,
       "Выключатель Q1", "", "Квитирование", "Иванов", "#TC1:2:3", "", 2},
      {"general acknowledgement of analog values", nullptr, TEventBytes(kDate, 0, 8, 0, 0, 0).U16(0, 0x8001), true,
       "Общее квитирование ТИ", "", "Квитирование", "", "#TC0:0:0", "", 2},
      {"general acknowledgement of status signals", nullptr, TEventBytes(kDate, 0, 8, 0, 0, 0).U16(0, 0x8000), true,
       "Общее квитирование ТС", "", "Квитирование", "", "#TC0:0:0", "", 2},
      {"analog set by hand", Named, TEventBytes(kDate, 0, 32, 4, 5, 6).F32(0, 3.25f).U8(4, 1).Text(5, operatorOem),
       true, "Давление", "3,250", "РУЧН.", "Иванов", "#TT4:5:6", "", 2},
      {"analog back to telemetry", Named, TEventBytes(kDate, 0, 32, 4, 5, 6).U8(4, 0).Text(5, operatorOem), true,
       "Давление", "", "ОТ ТМ", "Иванов", "#TT4:5:6", "", 2},
      {"message 102 from channel 7, RTU 2", nullptr,
       TEventBytes(kDate, 0, 0x8000, 256, 0, 0)
           .U32(0, 7u << 24 | 2u << 16 | 102)
           .Text(4, Utf8ToCp1251("Пуск"))
           .Text(4 + 5, "ok"),
       true, "Пуск\r\nok", "", "СООБЩ", "", "#MSG7:2:", "", 2},
      {"message with its operator", nullptr,
       TEventBytes(kDate, 0, 0x8000, 256, 0, 0).U32(0, 0).Text(4, "Test").Text(9, "Petrov"), true, "Test", "", "СООБЩ",
       "Petrov", "#MSG", "", 2},
      {"message text up to the end of the payload", nullptr,
       TEventBytes(kDate, 0, 0x8000, 256, 0, 0).U32(0, 5).Text(4, "ABCDEFGHIJKLMNOPQR"), true, "ABCDEFGHIJKLMNOPQR", "",
       "СООБЩ", "", "#MSG", "", 2},
      {"Cyrillic message up to the end of the payload, one byte a letter", nullptr,
       TEventBytes(kDate, 0, 0x8000, 256, 0, 0).U32(0, 5).Text(4, Utf8ToCp1251("ОстановНасосаН2АБВ")), true,
       "ОстановНасосаН2АБВ", "", "СООБЩ", "", "#MSG", "", 2},
      {"message of a kind other than 256", nullptr, TEventBytes(kDate, 0, 0x8000, 257, 0, 0).Text(4, "x"), false, "",
       "", "", "", "", "", 0},
      {"message by index",
       [](TFakeLink& l) { l.IndexedMessages[42] = {256, 3u << 24 | 1u << 16 | 102, "Авария насоса", "Н2"}; },
       TEventBytes(kDate, 0, 0x2000, 0, 0, 0).U32(0, 42), true, "Авария насоса\r\nН2", "", "СООБЩ", "", "#MSG3:1:", "",
       2},
      {"message by index of another kind", [](TFakeLink& l) { l.IndexedMessages[42] = {255, 0, "x", "y"}; },
       TEventBytes(kDate, 0, 0x2000, 0, 0, 0).U32(0, 42), false, "", "", "", "", "", "", 0},
      {"message by index missing", nullptr, TEventBytes(kDate, 0, 0x2000, 0, 0, 0).U32(0, 43), false, "", "", "", "",
       "", "", 0},
      {"unknown type", nullptr, TEventBytes(kDate, 1, 0x0100, 9, 8, 7), true, "Неизвестное событие", "", "", "",
       "9:8:7", "", 3},
  };
  for (const auto& c : cases) {
    TViewFixture f;
    // A null function must not be called: std::function would throw.
    if (c.Setup) c.Setup(f.Link);
    const TEventLogRecord* r = f.Add(c.Event);
    ASSERT_EQ(r != nullptr, c.Kept) << c.Title;
    // Checked before the dropped events leave the loop, so what the link handed out must be given
    // back for them too.
    EXPECT_EQ(f.Link.Outstanding, 0) << c.Title;
    if (!r) continue;
    EXPECT_EQ(r->NameText, c.Name) << c.Title;
    EXPECT_EQ(r->StateText, c.State) << c.Title;
    EXPECT_EQ(r->TypeText, c.Type) << c.Title;
    EXPECT_EQ(r->OperatorText, c.Operator) << c.Title;
    EXPECT_EQ(r->AddressText, c.Address) << c.Title;
    // The type has to be tested as well as the number: in other types offset 10 can lie inside an
    // operator name or a message text and would look like a stamp.
    const bool stamped = c.Event.Event.Type == 1 && PayloadLong(c.Event.Event, 10) != 0;
    if (!stamped) {  // stamped suffixes hold the library's time text: checked below
      EXPECT_EQ(r->AddressSuffix, c.Suffix) << c.Title;
    }
    EXPECT_EQ(r->Importance, c.Importance) << c.Title;
  }
}

// The suffix is made of the reserve address at offsets 6 to 9 and the source time at 10, with its
// milliseconds at 20. Both events go to one point of one view, so the second shows what the
// point's description keeps.
TEST(EventRender, ReserveSuffixWithSourceStamp) {
  const uint32_t stamp = 1706770800;
  TViewFixture f;
  const TEventLogRecord* r = f.Add(TEventBytes(kDate, 0, 1, 1, 2, 3)
                                       .U8(0, 1)
                                       .U32(2, 0x52535256)
                                       .U8(6, 2)
                                       .U8(7, 3)
                                       .U16(8, 15)
                                       .U32(10, stamp)
                                       .U16(20, 7));
  ASSERT_TRUE(r);
  // The milliseconds are padded to three digits: 7 becomes .007.
  EXPECT_EQ(r->AddressSuffix, "{2:3:15} (" + StampText(stamp) + ".007)");
  EXPECT_EQ(r->DateText, std::string(kDate) + ".000");
  // without milliseconds, and a date text that already has a fraction
  r = f.Add(TEventBytes("01.02.2024 10:00:01.25", 0, 1, 1, 2, 3).U8(0, 1).U32(10, stamp));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->AddressSuffix, "{2:3:15} (" + StampText(stamp) + ")");  // the cached reserve address stays
  // A fraction already in the date text is left as it came, neither widened to three digits nor
  // followed by a second one.
  EXPECT_EQ(r->DateText, "01.02.2024 10:00:01.25");
}

// Sends events of different types for the same address 1:2:3 and checks which of them carry a
// state value, a class number and a description.
TEST(EventRender, StatusFamilyValuesAndClassNumbers) {
  TViewFixture f;
  f.Link.ClassTexts[{1, 2, 3}] = "ClassNumber=4";
  const TEventLogRecord* r = f.Add(TEventBytes(kDate, 0, 1, 1, 2, 3).U8(0, 1));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->StateValue, 1u);
  EXPECT_EQ(r->ClassNumber, 4);
  EXPECT_EQ(r->TypeText, "");  // class number above 0: the class name, even when empty
  EXPECT_TRUE(r->Description && r->Description->IsStatus());
  r = f.Add(TEventBytes(kDate, 0, 4, 1, 2, 3).U8(4, 1).U8(5, 1));
  // The command value 1 at byte 4 is not taken as the signal's state; only the status event above
  // sets StateValue from its payload.
  EXPECT_EQ(r->StateValue, 0u);
  EXPECT_EQ(r->ClassNumber, 4);
  r = f.Add(TEventBytes(kDate, 0, 8, 1, 2, 3));
  // An acknowledgement leaves the record without a description, yet the class number of the point
  // is still filled in. Code that reads a record must not take one as a sign of the other.
  EXPECT_EQ(r->Description, nullptr);
  EXPECT_EQ(r->ClassNumber, 4);
  // The type, not the address, decides which kind of point is meant: the same numbers now give an
  // analog description, and -1 stands for having no class.
  r = f.Add(TEventBytes(kDate, 0, 2, 1, 2, 3));
  EXPECT_EQ(r->ClassNumber, -1);
  EXPECT_FALSE(r->Description->IsStatus());
  r = f.Add(TEventBytes(kDate, 0, 32, 1, 2, 3));
  // An analog value set by hand is of the analog kind too, but unlike the alarm above its record
  // keeps no description.
  EXPECT_EQ(r->Description, nullptr);
}

}  // namespace
}  // namespace nuv2xls::test
