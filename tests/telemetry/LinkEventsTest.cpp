#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "platform/Encoding.h"

namespace nuv2xls::test {
namespace {

using TPayload = std::array<uint8_t, 22>;

constexpr const char* kFrom = "01.02.2024 08:00:00";
constexpr const char* kTo = "01.02.2024 23:59:59";

class TEventLogTest : public TContractTest {
 protected:
  // Every event of the range, fetched in batches of 20; the batch sizes go to sizes.
  std::vector<TRawEvent> FetchAll(uint16_t mask, std::vector<int>* sizes = nullptr) {
    std::vector<TRawEvent> all;
    uint32_t cursor = 0;
    for (int guard = 0; guard < 100; ++guard) {
      TRawEvent batch[kEventBatchCapacity];
      int16_t n = link_->rlkEventLog(handle_, kFrom, kTo, mask, batch, kEventBatchCapacity, &cursor);
      if (sizes) sizes->push_back(n);
      if (n <= 0) break;
      all.insert(all.end(), batch, batch + n);
    }
    return all;
  }

  static TPayload Payload(const TRawEvent& e) {
    TPayload p;
    std::memcpy(p.data(), e.Payload, p.size());
    return p;
  }

  static void PutOem(TPayload& p, size_t offset, const std::string& utf8) {
    std::string oem = Utf8ToCp866(utf8);
    std::memcpy(p.data() + offset, oem.data(), std::min<size_t>(oem.size(), 16));
  }
};

TEST_P(TEventLogTest, BatchesOfTwentyWithTheCursor) {
  std::vector<int> sizes;
  std::vector<TRawEvent> all = FetchAll(0xFFFF, &sizes);
  EXPECT_EQ(sizes, (std::vector<int>{20, 20, 7, 0}));
  ASSERT_EQ(all.size(), 47u);
  // In time order; the row imported last but timed 08:30 comes among the first,
  // and the two events of 09:34:00 keep their import order.
  EXPECT_STREQ(all[0].DateText, "01.02.2024 08:00:00");
  EXPECT_STREQ(all[10].DateText, "01.02.2024 08:30:00");
  EXPECT_STREQ(all[45].DateText, "01.02.2024 09:34:00");
  EXPECT_EQ(all[45].Point, 7);
  EXPECT_EQ(all[46].Point, 8);
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_LE(link_->String2Utime(all[i - 1].DateText), link_->String2Utime(all[i].DateText));
}

TEST_P(TEventLogTest, TypeMaskAndRange) {
  std::vector<TRawEvent> alarms = FetchAll(2);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].Type, 2);
  EXPECT_EQ(FetchAll(0x2000 | 0x8000).size(), 2u);
  EXPECT_EQ(FetchAll(0x0100).size(), 0u);

  TRawEvent batch[kEventBatchCapacity];
  uint32_t cursor = 0;
  EXPECT_EQ(link_->rlkEventLog(handle_, "02.02.2024 00:00:00", "02.02.2024 00:00:00", 0xFFFF, batch, 20, &cursor), 1);
  cursor = 0;
  EXPECT_EQ(link_->rlkEventLog(handle_, "bad", kTo, 0xFFFF, batch, 20, &cursor), 0);
  EXPECT_EQ(link_->rlkEventLog(handle_, kFrom, kTo, 0xFFFF, nullptr, 20, &cursor), 0);
  EXPECT_EQ(link_->rlkEventLog(handle_, kFrom, kTo, 0xFFFF, batch, 20, nullptr), 0);
}

TEST_P(TEventLogTest, HeaderFields) {
  std::vector<TRawEvent> all = FetchAll(0xFFFF);
  ASSERT_GE(all.size(), 10u);
  const TRawEvent& e = all[2];
  EXPECT_STREQ(e.DateText, "01.02.2024 08:00:02.123");
  EXPECT_EQ(e.Importance, 3);
  EXPECT_EQ(e.Type, 2);
  EXPECT_EQ(e.Channel, 1);
  EXPECT_EQ(e.Rtu, 2);
  EXPECT_EQ(e.Point, 3);
  EXPECT_STREQ(all[1].DateText, "01.02.2024 08:00:01.50");
  EXPECT_EQ(all[8].Channel, 256);  // a carried message: the channel field holds its kind
}

TEST_P(TEventLogTest, PayloadsByTypeByteForByte) {
  std::vector<TRawEvent> all = FetchAll(0xFFFF);
  ASSERT_GE(all.size(), 11u);
  std::vector<TPayload> expected(11);

  {  // 1: value, alarm flag, reserve marker and address, source stamp, milliseconds
    TPayload& p = expected[0];
    p = {1, 0, 0x56, 0x52, 0x53, 0x52, 6, 12, 9, 0};
    uint32_t stamp = link_->String2Utime("01.02.2024 07:59:59");
    std::memcpy(p.data() + 10, &stamp, 4);
    p[20] = 7;
  }
  // 1 in the extension form: fault bits and the flag word
  expected[1] = {0, 1, 0x14, 0xEE, 0xAA, 0xEE, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0};
  // 2: the float 12.5, setpoint 2, beyond
  expected[2] = {0x00, 0x00, 0x48, 0x41, 2, 0, 1};
  // 4: commanded value, result code, operator in cp866
  expected[3] = {0, 0, 0, 0, 1, 5};
  PutOem(expected[3], 6, "Иванов И.И.");
  // 8: scope of a general acknowledgement, operator
  expected[4] = {0x01, 0x80};
  PutOem(expected[4], 6, "Петрова");
  // 16: additional signal 3 set to 1
  expected[5] = {0xFF, 3, 0, 0, 1};
  PutOem(expected[5], 6, "Сидоров");
  // 32: the float 4.5 set by hand, operator at 5 cut to 16 bytes
  expected[6] = {0x00, 0x00, 0x90, 0x40, 1};
  PutOem(expected[6], 5, "Длинноеимяоператора");
  // 0x2000: the message index
  expected[7] = {1, 0, 0, 0};
  {  // 0x8000: code, then two NUL-terminated texts
    TPayload& p = expected[8];
    p = {0x66, 0x00, 0x02, 0x07};
    std::string texts = Utf8ToCp1251("Обход") + '\0' + "ok" + '\0';
    std::memcpy(p.data() + 4, texts.data(), texts.size());
  }
  // 64, a type without a layout: the raw bytes as imported
  for (int i = 0; i < 22; ++i) expected[9][i] = static_cast<uint8_t>(i + 1);
  // expected[10] is 08:30:00, a plain change to 1
  expected[10] = {1};

  const uint16_t types[] = {1, 1, 2, 4, 8, 16, 32, 0x2000, 0x8000, 64, 1};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(all[i].Type, types[i]) << i;
    EXPECT_EQ(Payload(all[i]), expected[i]) << "event " << i << " of type " << types[i];
  }
}

TEST_P(TEventLogTest, MessagesByIndex) {
  uint32_t size = 0;
  void* block = link_->rlkEventLogByIndex(handle_, 1, 12345, &size);
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(block);
  uint16_t kind;
  std::memcpy(&kind, bytes + kIndexedEventKindOffset, 2);
  EXPECT_EQ(kind, 256);
  uint32_t code;
  std::memcpy(&code, bytes + kIndexedEventMessageOffset, 4);
  EXPECT_EQ(code, 102u);
  const char* first = reinterpret_cast<const char*>(bytes + kIndexedEventMessageOffset + 4);
  EXPECT_STREQ(first, "Плановый обход выполнен");
  EXPECT_STREQ(first + std::strlen(first) + 1, "замечаний нет");
  EXPECT_EQ(size, kIndexedEventMessageOffset + 4 + std::strlen(first) + 1 + std::strlen("замечаний нет") + 1);
  link_->rlkFreeMemory(block);

  block = link_->rlkEventLogByIndex(handle_, 2, 0, nullptr);
  ASSERT_NE(block, nullptr);
  std::memcpy(&kind, static_cast<const uint8_t*>(block) + kIndexedEventKindOffset, 2);
  EXPECT_EQ(kind, 255);
  const char* second = static_cast<const char*>(block) + kIndexedEventMessageOffset + 4;
  EXPECT_STREQ(second + std::strlen(second) + 1, "");
  link_->rlkFreeMemory(block);

  EXPECT_EQ(link_->rlkEventLogByIndex(handle_, 99, 0, &size), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, TEventLogTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

}  // namespace
}  // namespace nuv2xls::test
