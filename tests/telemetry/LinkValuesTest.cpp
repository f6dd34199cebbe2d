/*
 * Checks the answers of a telemetry link against known rows of the fixture store, running each
 * test once on SQLite and once on PostgreSQL. The fixture's SetUp connects link_ and handle_, and
 * the tests ask through them for current and archived values, names, alarm rows, status classes
 * and times. Missing data has a fixed form for each kind of request: a sentinel float, -1, 0 or a
 * null pointer. Tests that change data make their own store with NewStore, fill it through the
 * store tool and open a second handle on the same link.
 */
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "LinkFixture.h"
#include "platform/Encoding.h"
#include "telemetry/StatusClassCatalogue.h"

namespace nuv2xls::test {
namespace {

TEST_P(TContractTest, CurrentAnalogValues) {
  EXPECT_FLOAT_EQ(Analog(5, 12, 3), 10.5f);
  EXPECT_FLOAT_EQ(Analog(5, 12, 3, ""), 10.5f);   // an empty time text is no time
  EXPECT_EQ(Analog(5, 12, 7), kNoDataSentinel);   // known point, no value
  EXPECT_EQ(Analog(5, 12, 99), kNoDataSentinel);  // unknown point
  EXPECT_EQ(Analog(1, 2, 3), kNoDataSentinel);    // an accumulator, not an analog
}

TEST_P(TContractTest, CurrentAccumulatorGivesBothFloats) {
  TAccumRecord r;
  // The record starts full of 0xAB bytes, so zeros in Reserved can only come from the call itself
  // and not from memory that happened to be clear.
  std::memset(&r, 0xAB, sizeof r);
  EXPECT_EQ(link_->rlkAccumFull(handle_, 1, 2, 3, &r, nullptr), 1);
  EXPECT_FLOAT_EQ(r.Value1, 125400.5f);
  EXPECT_FLOAT_EQ(r.Value2, 820.25f);
  for (uint32_t word : r.Reserved) EXPECT_EQ(word, 0u);

  // The record still holds the values of the successful read. A failed read has to overwrite both
  // with the sentinel, or a caller that ignores the result would show old numbers.
  EXPECT_EQ(link_->rlkAccumFull(handle_, 5, 12, 3, &r, nullptr), 0);
  EXPECT_EQ(r.Value1, kNoDataSentinel);
  EXPECT_EQ(r.Value2, kNoDataSentinel);
  EXPECT_EQ(link_->rlkAccumFull(handle_, 1, 2, 3, nullptr, nullptr), 0);
}

TEST_P(TContractTest, Statuses) {
  EXPECT_EQ(link_->rlkStatus(handle_, 5, 12, 7), 1);
  // A stored status can be negative itself, so callers must compare with -1 exactly and not test
  // for less than zero.
  EXPECT_EQ(link_->rlkStatus(handle_, 2, 3, 11), -2);
  EXPECT_EQ(link_->rlkStatus(handle_, 1, 1, 1), -1);  // point without a value
  EXPECT_EQ(link_->rlkStatus(handle_, 7, 7, 7), -1);  // unknown point
}

// An archived value holds from its own time until one archive step later, the end excluded. With
// the minute archive, 10:02:59 is 59 seconds after the 10:02 row and still gets 10.3, while
// 10:03:00 is 60 seconds after it and gets nothing. The hour archive answers 10:30 from its 10:00
// row in the same way.
TEST_P(TContractTest, ArchivedAnalogAtAndBetweenTimes) {
  struct {
    const char* time;
    uint16_t parameter;
    float expected;
  } cases[] = {
      {"01.02.2024 10:00:00", 0, 10.1f},            // exact
      {"01.02.2024 10:01:00", 0, 10.2f},            // exact
      {"01.02.2024 10:01:59", 0, 10.2f},            // in between: the latest before
      {"01.02.2024 10:02:59", 0, 10.3f},            // still within one step
      {"01.02.2024 10:03:00", 0, kNoDataSentinel},  // a minute missing from the archive
      {"01.02.2024 10:03:30", 0, kNoDataSentinel},
      {"01.02.2024 10:04:00", 0, 10.5f},
      {"01.02.2024 09:59:59", 0, kNoDataSentinel},  // before the archive starts
      {"01.02.2024 10:05:00", 0, kNoDataSentinel},  // after it ends
      {"01.02.2024 10:30:00", 1, 10.25f},           // the hour archive
      {"01.02.2024 11:00:00", 1, kNoDataSentinel},
      {"01.02.2024 10:00:00", 5, kNoDataSentinel},  // an archive the store does not have
      {"1.2.2024 10:0:0", 0, 10.1f},                // unpadded fields
      {"01.02.2024", 0, kNoDataSentinel},           // not a time text
      {"31.02.2024 10:00:00", 0, kNoDataSentinel},
      {"01.02.2024 10:00:00 x", 0, kNoDataSentinel},
  };
  // Exact comparison works because the expected literal and the stored decimal round to the same
  // float. It also keeps the sentinel exact.
  for (const auto& c : cases)
    EXPECT_EQ(Analog(5, 12, 3, c.time, c.parameter), c.expected) << c.time << " archive " << c.parameter;
  EXPECT_EQ(Analog(5, 12, 7, "01.02.2024 10:00:00"), kNoDataSentinel);  // archived without a value
  EXPECT_EQ(Analog(5, 12, 4, "01.02.2024 10:00:00"), kNoDataSentinel);  // missing point
}

// Accumulators follow the same step rule: 10:01:30 is answered from the 10:01 row, and at 10:02:00
// there is nothing, so both floats become the sentinel.
TEST_P(TContractTest, ArchivedAccumulator) {
  TAccumRecord r;
  EXPECT_EQ(link_->rlkAccumFull(handle_, 1, 2, 3, &r, "01.02.2024 10:01:30"), 1);
  EXPECT_FLOAT_EQ(r.Value1, 125013.5f);
  EXPECT_FLOAT_EQ(r.Value2, 413.5f);
  EXPECT_EQ(link_->rlkAccumFull(handle_, 1, 2, 3, &r, "01.02.2024 10:02:00"), 0);
  EXPECT_EQ(r.Value1, kNoDataSentinel);
  EXPECT_EQ(r.Value2, kNoDataSentinel);
}

TEST_P(TContractTest, NamesAndProperties) {
  char name[kObjectNameBufferSize];
  EXPECT_EQ(link_->rlkGetObjectName(handle_, kObjectKindAnalog, 5, 12, 3, name, sizeof name), 1);
  EXPECT_STREQ(name, "Напряжение шин 10 кВ");
  EXPECT_EQ(link_->rlkGetObjectName(handle_, kObjectKindStatus, 5, 12, 7, name, sizeof name), 1);
  EXPECT_STREQ(name, "Выключатель Q1");
  // The kind is part of the key: 5:12:3 has a name as an analog, yet asking for it as a status
  // finds nothing.
  EXPECT_EQ(link_->rlkGetObjectName(handle_, kObjectKindStatus, 5, 12, 3, name, sizeof name), 0);  // no status there
  EXPECT_EQ(link_->rlkGetObjectName(handle_, kObjectKindAnalog, 9, 9, 9, name, sizeof name), 0);   // no name

  char properties[kPropertiesBufferSize];
  EXPECT_EQ(link_->rlkGetObjectProperties(handle_, kObjectKindStatus, 2, 3, 11, properties, sizeof properties), 1);
  // Properties come as key=value lines, each closed by CR LF, including the last one. The name and
  // the reserve address come first, then the point's further properties.
  EXPECT_STREQ(properties, "Name=Насос Н2\r\nReserve=6:3:11\r\nOwner=Цех 2\r\nKind=pump\r\n");
  EXPECT_EQ(link_->rlkGetObjectProperties(handle_, kObjectKindStatus, 9, 9, 9, properties, sizeof properties), 0);
}

// The text up to the space before the fourth Russian word takes 53 bytes. Five more two-byte
// letters reach 63, and the sixth would end at 65, so the cut falls at 63.
TEST_P(TContractTest, LongNamesAreCutAtACharacterBoundary) {
  const std::string full = "Q Очень длинное наименование сигнала, которое не помещается в буфер";
  char name[kObjectNameBufferSize];
  ASSERT_EQ(link_->rlkGetObjectName(handle_, kObjectKindStatus, 1, 1, 1, name, sizeof name), 1);
  // "Q " and then two-byte letters: 64 bytes would end inside one.
  EXPECT_EQ(std::strlen(name), 63u);
  EXPECT_TRUE(IsValidUtf8(name));
  // The first 63 bytes must equal the full name, which rules out a replaced or dropped letter as
  // well as a wrong length.
  EXPECT_EQ(full.compare(0, 63, name), 0);

  // Two letters take 4 bytes and the NUL a fifth. A third letter would need 7 bytes, so one byte
  // of the 6 stays unused.
  char small[6];
  ASSERT_EQ(link_->rlkGetObjectName(handle_, kObjectKindStatus, 5, 12, 7, small, sizeof small), 1);
  EXPECT_STREQ(small, "Вы");

  char setpoint[kSetpointNameBufferSize];
  ASSERT_EQ(link_->rlkGetObjectNameEx(handle_, kObjectKindSetpoint, 1, 2, 3, 2, setpoint, sizeof setpoint), 1);
  EXPECT_STREQ(setpoint, "WX Предупредитель");  // 3 + 28 bytes: the next letter would pass 32
}

TEST_P(TContractTest, SetpointNames) {
  char name[kSetpointNameBufferSize];
  EXPECT_EQ(link_->rlkGetObjectNameEx(handle_, kObjectKindSetpoint, 1, 2, 3, 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "Верхняя авар.");
  // An unknown setpoint number gives 0, and so does a kind other than setpoint, even with an
  // address and number that exist.
  EXPECT_EQ(link_->rlkGetObjectNameEx(handle_, kObjectKindSetpoint, 1, 2, 3, 9, name, sizeof name), 0);
  EXPECT_EQ(link_->rlkGetObjectNameEx(handle_, kObjectKindAnalog, 1, 2, 3, 1, name, sizeof name), 0);
}

TEST_P(TContractTest, AlarmsTable) {
  int table = link_->rbcOpenTable(0, "tm", "magazin", "Alarms");
  ASSERT_NE(table, 0);
  // The channel goes in the top byte as it is, while the RTU and the point are stored one lower:
  // 12 becomes 11 and 3 becomes 2, which gives 0x050B0002.
  const uint32_t address = 5u << 24 | 11u << 16 | 2u;  // 5:12:3
  // The setpoint number fills the upper half of the key. The range 0x20000 to 0x2FFFF therefore
  // takes setpoint 2 with any lower half.
  ASSERT_EQ(link_->rbcSetWhere(0, table, address, 2u << 16, 2u << 16 | 0xFFFF), 1);
  TAlarmTableRecord record;
  ASSERT_EQ(link_->rbcFindStr(0, table, &record, sizeof record), 1);
  EXPECT_EQ(record.PackedAddress, address);
  EXPECT_EQ(record.SetpointKey, 2u << 16);
  // Table names are in code page 866, unlike the UTF-8 names from rlkGetObjectName, so the
  // expected text is converted before comparing.
  EXPECT_EQ(std::string(record.Name), Utf8ToCp866("Uшин мин."));

  // A name longer than the field keeps its NUL.
  ASSERT_EQ(link_->rbcSetWhere(0, table, address, 3u << 16, 3u << 16 | 0xFFFF), 1);
  ASSERT_EQ(link_->rbcFindStr(0, table, &record, sizeof record), 1);
  // The cut counts bytes of code page 866, where a letter takes one: 23 characters are 23 bytes,
  // against 43 in UTF-8.
  EXPECT_EQ(std::string(record.Name), Utf8ToCp866("Очень длинное имя устав"));

  // A range without rows is still accepted by rbcSetWhere; the absence shows only when rbcFindStr
  // returns 0.
  ASSERT_EQ(link_->rbcSetWhere(0, table, address, 4u << 16, 4u << 16 | 0xFFFF), 1);
  EXPECT_EQ(link_->rbcFindStr(0, table, &record, sizeof record), 0);
  EXPECT_EQ(link_->rbcOpenTable(0, "tm", "magazin", "Other"), 0);
}

// The position in the catalogue is not the class number. Position 0 is the "not specified" entry
// with number 0, and the classes found follow in ascending order, so class 7 stands at position 2.
TEST_P(TContractTest, StatusClassesThreeAndSeven) {
  StatusClassCatalogue catalogue;
  LoadStatusClasses(catalogue, *link_, handle_);
  ASSERT_EQ(catalogue.Count(), 3);
  EXPECT_EQ(catalogue.Name(0), "(не указано)");
  EXPECT_EQ(catalogue.Number(0), 0);
  EXPECT_EQ(catalogue.Name(1), "Выключатели");
  EXPECT_EQ(catalogue.Number(1), 3);
  EXPECT_EQ(catalogue.Name(2), "Насосы");
  EXPECT_EQ(catalogue.Number(2), 7);
}

TEST_P(TContractTest, ClassDataOfClassesAndPoints) {
  // 0xFFFF for both channel and RTU makes the third word a class number instead of a point number.
  const uint16_t classSeven[3] = {0xFFFF, 0xFFFF, 7};
  TClassDataBlock* block = link_->rlkGetStatusClassData(handle_, 1, classSeven);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(
      block->Texts[0],
      "ClassName=Насосы\r\nClassNumber=7\r\n0Txt=Стоп\r\n1Txt=Работа\r\nF3Name=Режим\r\nF31Txt=Дистанционный\r\n");
  // The block belongs to the link's allocator and goes back through rlkFreeMemory, not delete or
  // free.
  link_->rlkFreeMemory(block);

  ClassData data;
  // With a real address the answer describes the class the point belongs to, here class 3 for the
  // status 5:12:7.
  ASSERT_TRUE(ReadClassData(*link_, handle_, 5, 12, 7, data));
  EXPECT_EQ(data.Value("ClassName"), "Выключатели");
  EXPECT_EQ(data.Value("ClassFlags"), "2");
  EXPECT_FALSE(ReadClassData(*link_, handle_, 5, 12, 3, data));  // no status point there

  const uint16_t classFour[3] = {0xFFFF, 0xFFFF, 4};
  // When none of the requested addresses is known, the result is null and not a block of empty
  // texts. A count of zero and a null address list end the same way.
  EXPECT_EQ(link_->rlkGetStatusClassData(handle_, 1, classFour), nullptr);
  EXPECT_EQ(link_->rlkGetStatusClassData(handle_, 0, classFour), nullptr);
  EXPECT_EQ(link_->rlkGetStatusClassData(handle_, 1, nullptr), nullptr);

  const uint16_t two[6] = {0xFFFF, 0xFFFF, 4, 0xFFFF, 0xFFFF, 3};
  block = link_->rlkGetStatusClassData(handle_, 2, two);
  ASSERT_NE(block, nullptr);
  // Texts keep the order of the request. The unknown class 4 leaves a null in slot 0, and class 3
  // stays in slot 1, so callers must check each slot before reading it.
  EXPECT_EQ(block->Texts[0], nullptr);
  EXPECT_NE(std::string(block->Texts[1]).find("ClassNumber=3"), std::string::npos);
  link_->rlkFreeMemory(block);
}

// Within one report's reads a lookup asked again is answered from the
// snapshot; what the store gets between reports shows in the next one, and
// outside a report at once.
TEST_P(TContractTest, LookupsOfAReportReadTheStoreAsItWasWhenTheReportBegan) {
  const auto [store, server] = NewStore("lookups");
  TTempFolder folder;
  // store is captured by a copy of its own because a C++17 lambda cannot capture a structured
  // binding by name. The ASSERT inside leaves only this lambda, not the test.
  auto import = [&, store = store](const char* kind, const std::string& rows) {
    const std::string file = folder.File(std::string(kind) + ".csv");
    // The temporary stream closes at the end of the statement, so the rows are on disk before the
    // tool opens the file.
    std::ofstream(file) << rows;
    TToolResult r = RunStoreTool({"import", store, kind, file});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  };
  // Joins four lookups with bars: the class text by point, the class text by number, the setpoint
  // name and the alarm name. A stale answer from any one of them changes the string.
  auto state = [&](TLinkHandle h) {
    ClassData point, byNumber;
    char setpoint[kSetpointNameBufferSize] = {};
    TAlarmTableRecord row{};
    const int table = link_->rbcOpenTable(0, "tm", "magazin", "Alarms");
    link_->rbcSetWhere(0, table, 1u << 24 | 1u << 16 | 2u, 2u << 16, 2u << 16 | 0xFFFF);  // 1:2:3
    const bool found = link_->rbcFindStr(0, table, &row, sizeof row) == 1;
    EXPECT_TRUE(ReadClassData(*link_, h, 1, 2, 3, point));
    EXPECT_TRUE(ReadClassData(*link_, h, 0xFFFF, 0xFFFF, 7, byNumber));
    link_->rlkGetObjectNameEx(h, kObjectKindSetpoint, 1, 2, 3, 1, setpoint, sizeof setpoint);
    return point.Value("1Txt") + "|" + byNumber.Value("1Txt") + "|" + setpoint + "|" +
           (found ? Cp866ToUtf8(row.Name) : std::string());
  };
  // The first text goes to class 3 and the second to class 7, while the name serves both the
  // setpoint and the alarm. That is why the last two parts of each expected string are equal.
  auto fill = [&](const char* one, const char* other, const char* name) {
    import("classes", std::string("number,name,zero_text,one_text,flags,extra\n3,Выключатели,Отключен,") + one +
                          ",,\n7,Насосы,Стоп," + other + ",,\n");
    import("points", "kind,channel,rtu,point,name,reserve,class,properties\nTC,1,2,3,Выключатель,,3,\n");
    import("setpoints", std::string("channel,rtu,point,setpoint,name\n1,2,3,1,") + name + "\n");
    import("alarms", std::string("channel,rtu,point,setpoint,sub,name\n1,2,3,2,0,") + name + "\n");
  };
  fill("Включен", "Работа", "Верхняя");
  const TLinkHandle h = link_->rlkConnect(".", server.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0) << link_->ConnectError();
  link_->BeginReportReads(h);
  EXPECT_EQ(state(h), "Включен|Работа|Верхняя|Верхняя");
  EXPECT_EQ(state(h), "Включен|Работа|Верхняя|Верхняя");
  link_->EndReportReads(h);
  fill("Вкл.", "Пуск", "Нижняя");
  link_->BeginReportReads(h);
  // An answer kept past EndReportReads would still show the first set of texts here.
  EXPECT_EQ(state(h), "Вкл.|Пуск|Нижняя|Нижняя");
  link_->EndReportReads(h);
  fill("Замкнут", "Ход", "Аварийная");
  // No report is open from here on, so each refill has to show at the next call. Going back to the
  // first texts also catches an answer left over from the refill before.
  EXPECT_EQ(state(h), "Замкнут|Ход|Аварийная|Аварийная");
  fill("Включен", "Работа", "Верхняя");
  EXPECT_EQ(state(h), "Включен|Работа|Верхняя|Верхняя");
  link_->rlkDisconnect(h);
}

TEST_P(TContractTest, TelecontrolErrorTexts) {
  EXPECT_STREQ(link_->rlkDecodeTcError(5), "Нет ответа КП");
  // A code without a text of its own still gets a readable line with the number in it.
  EXPECT_STREQ(link_->rlkDecodeTcError(9), "Ошибка ТУ, код 9");
}

TEST_P(TContractTest, TimeTexts) {
  uint32_t t = link_->String2Utime("01.02.2024 10:00:00");
  // Zero stands for an unreadable time, so this must hold first; otherwise the next comparisons
  // could match two failures.
  ASSERT_NE(t, 0u);
  EXPECT_EQ(link_->String2Utime("01.02.2024 10:01:00"), t + 60);
  EXPECT_EQ(link_->String2Utime("1.2.2024 10:00:00.050"), t);  // an event's date text with a fraction
  char text[kUtimeTextBufferSize] = {};
  // 61 seconds later is 10:01:01, which checks the carry from seconds into minutes.
  link_->Utime2Str(t + 61, text);
  EXPECT_STREQ(text, "01.02.2024 10:01:01");
  for (const char* bad : {"", "01.02.2024", "32.01.2024 10:00:00", "01.02.2024 24:00:00", "01.02.24 10:00:00"})
    EXPECT_EQ(link_->String2Utime(bad), 0u) << bad;
  EXPECT_EQ(link_->String2Utime(nullptr), 0u);
}

TEST_P(TContractTest, ServerTime) {
  char text[kSystemTimeBufferSize];
  ASSERT_EQ(link_->rlkSystemTime(handle_, text, 0), 1);
  uint32_t now = link_->String2Utime(text);
  // The server's text is turned back into seconds and compared with this machine's clock, with
  // five seconds allowed for a slow run.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(time(nullptr)), 5.0);

  const auto [store, server] = NewStore("fixed");
  // The time is fixed in the store before connecting. The new handle then gives exactly this text
  // instead of the running clock.
  ASSERT_EQ(RunStoreTool({"server-time", store, "01.02.2024 12:30:00"}).ExitCode, 0);
  TLinkHandle fixed = link_->rlkConnect(".", server.c_str(), 0, 0, 0);
  ASSERT_NE(fixed, 0);
  ASSERT_EQ(link_->rlkSystemTime(fixed, text, 0), 1);
  EXPECT_STREQ(text, "01.02.2024 12:30:00");
  link_->rlkDisconnect(fixed);
}

INSTANTIATE_TEST_SUITE_P(Backends, TContractTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

}  // namespace
}  // namespace nuv2xls::test
