/*
 * Runs ScanInto over short texts and compares both the count it returns and the value left in each
 * place.
 */
#include "platform/ScanInto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace nuv2xls {
namespace {

// Each place gets the width its type has; the scan's count is ScanFormatted's.
TEST(ScanInto, FillsPlacesByTheirTypes) {
  int8_t small = 0;
  int16_t mid = 0;
  uint32_t unsignedWide = 0;
  int64_t large = 0;
  double real = 0;
  char letters[2] = {};
  std::string word;
  EXPECT_EQ(ScanInto("-5 300 7 -9000000000 2.5 #TT name", "%Hd %hd %u %Ld %lf #%c%c %ls", &small, &mid, &unsignedWide,
                     &large, &real, &letters[0], &letters[1], &word),
            8);
  EXPECT_EQ(small, -5);
  EXPECT_EQ(mid, 300);
  EXPECT_EQ(unsignedWide, 7u);
  EXPECT_EQ(large, -9000000000LL);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(std::string(letters, 2), "TT");
  EXPECT_EQ(word, "name");
}

TEST(ScanInto, SuppressedAndLiteralPercentTakeNoPlace) {
  int32_t a = 0, position = 0;
  // %*d reads the 7 but stores and counts nothing, and %% matches the percent sign. %n stores the
  // characters read so far, 4 for "7% 8", without raising the count above 1.
  EXPECT_EQ(ScanInto("7% 8;", "%*d%% %d%n", &a, &position), 1);
  EXPECT_EQ(a, 8);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(ScanInto("", "%d", &a), -1);
}

}  // namespace
}  // namespace nuv2xls
