/*
 * Pins down ScanFormatted, a scanf-like reader of an input text, a format and a list of
 * destinations. It returns the number of counted conversions, or -1 when nothing was counted and
 * the input was used up. Destinations are plain addresses, so the size prefix in the format
 * decides how many bytes are written, and each place must match it. A place that the scan does not
 * reach keeps its old value, which is why the tests preset recognizable ones. The cases go from
 * the link formats through counting, integers, reals and text to random formats.
 */
#include "platform/ScanFormatted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/ScanFormattedStore.h"

namespace nuv2xls {
namespace {

constexpr const char* kCurrentLink = "LINK%d:#%c%c%d:%d:%d;NOTIME";
constexpr const char* kSeriesLink = "LINK%d:#%c%c%d:%d:%d;BTIME%d;%d";

// The six or eight places of a link format.
struct TLink {
  // -7 occurs in none of the inputs, so a field still holding it was not written.
  int32_t Number = -7, Channel = -7, Rtu = -7, Point = -7, Step = -7, Parameter = -7;
  char Code[2] = {'?', '?'};
  int Scan(const char* input, const char* format) {
    // All eight places are passed for both formats; the shorter one uses the first six and the
    // count stops there.
    return ScanFormatted(input, format, {&Number, &Code[0], &Code[1], &Channel, &Rtu, &Point, &Step, &Parameter});
  }
};

TEST(ScanFormatted, CurrentValueLinks) {
  // In "LINK1:#TT5:12" the number, two letters, 5 and 12 are stored, which makes 5. The input then
  // ends where the format wants a colon, and Point keeps -7.
  struct {
    const char* Input;
    int Result;
    int32_t Channel, Rtu, Point;
  } cases[] = {
      {"LINK1:#TT5:12:3;NOTIME", 6, 5, 12, 3},
      {"LINK1:#TT5:12:3", 6, 5, 12, 3},  // the trailing literal is not needed for the count
      {"LINK1:#TT5:12", 5, 5, 12, -7},
      {"LINK1:#TT5:12:3;NOTHING", 6, 5, 12, 3},
  };
  for (const auto& c : cases) {
    TLink link;
    EXPECT_EQ(link.Scan(c.Input, kCurrentLink), c.Result) << c.Input;
    EXPECT_EQ(link.Number, 1);
    EXPECT_EQ(std::string(link.Code, 2), "TT");
    EXPECT_EQ(link.Channel, c.Channel);
    EXPECT_EQ(link.Rtu, c.Rtu);
    EXPECT_EQ(link.Point, c.Point);
  }
}

TEST(ScanFormatted, SeriesAndEventTableLinks) {
  TLink series;
  EXPECT_EQ(series.Scan("LINK4:#TI1:2:3;BTIME2;5", kSeriesLink), 8);
  EXPECT_EQ(std::string(series.Code, 2), "TI");
  EXPECT_EQ(series.Step, 2);
  EXPECT_EQ(series.Parameter, 5);

  TLink events;
  // After "TS" comes a colon where "%d" needs a digit, so the scan ends with the number and the
  // two letters: 3. This count is what sets such a link apart from a series.
  EXPECT_EQ(events.Scan("LINK1:#TS:Аварии", kSeriesLink), 3);
  EXPECT_EQ(std::string(events.Code, 2), "TS");
  EXPECT_EQ(events.Channel, -7);
}

TEST(ScanFormatted, CountAndEndOfInput) {
  int32_t a = 0, b = 0;
  // Input left over after a mismatch gives 0 ("XYZ"), input used up before any conversion gives -1
  // ("LINK"). Once something has been counted, the end of the input no longer gives -1: "12" with
  // "%d %d" returns 1.
  struct {
    const char* Input;
    const char* Format;
    int Result;
  } cases[] = {
      {"", "LINK%d", -1},
      {"XYZ", "LINK%d", 0},
      {"LINK", "LINK%d", -1},
      {"-x", "%d", 0},  // the sign is consumed,
                        // the cursor is not at the
                        // end
      {"12", "%d", 1},
      {"12 34", "%d %d", 2},
      {"12", "%d %d", 1},
      {"   ", "%d", -1},
      {"5", "%% %d", 0},
      {"% 5", "%% %d", 1},
      {"5", "%0d", 0},  // width 0 is invalid
      {"5", "% d", 0},  // "%" then a blank: invalid
      {"5", "%", 0},
      {"5", "%q", 0},
      {"5", "%hc", 0},  // "c" takes no prefix
      {"5", "%Hs", 0},
      {"5", "%*d", -1},  // suppressed: no count, cursor at the end
      {"5 6", "%*d %d", 1},
      {"abc", "%n", 0},  // a position does not count
  };
  for (const auto& c : cases) {
    a = b = 0;
    EXPECT_EQ(ScanFormatted(c.Input, c.Format, {&a, &b}), c.Result) << c.Input << " / " << c.Format;
  }
}

TEST(ScanFormatted, BlanksInFormatAndInput) {
  int32_t a = 0, b = 0;
  // A blank in the format matches any run of blanks in the input, including none.
  EXPECT_EQ(ScanFormatted("1,2", "%d , %d", {&a, &b}), 2);
  EXPECT_EQ(ScanFormatted("1 \t ,\n  2", "%d , %d", {&a, &b}), 2);
  EXPECT_EQ(b, 2);
  char c = 0;
  // Unlike "%d", "%c" does not skip blanks, so it takes the blank and not the "x".
  EXPECT_EQ(ScanFormatted(" x", "%c", {&c}), 1);
  EXPECT_EQ(c, ' ');
}

TEST(ScanFormatted, MissingOrNullDestinationEndsTheScan) {
  // The number of places is known to the scan, so a conversion without one ends it instead of
  // writing elsewhere. A null entry in the list acts the same way.
  int32_t a = 0;
  EXPECT_EQ(ScanFormatted("1 2", "%d %d", {&a}), 1);
  EXPECT_EQ(ScanFormatted("1 2", "%d %d", {&a, nullptr}), 1);
  EXPECT_EQ(ScanFormatted("1", "%d", nullptr, 0), 0);
  // Null input counts as empty input, hence -1 and not 0.
  EXPECT_EQ(ScanFormatted(nullptr, "%d", {&a}), -1);
}

TEST(ScanFormatted, IntegerBases) {
  // "%i" picks the base from the prefix: "017" is 8 + 7 = 15 and "$10" is 16. The sign uses up
  // width, so "-123" with "%2d" reads "-1". 4294967297 is 2^32 + 1, whose low 32 bits are 1.
  struct {
    const char* Input;
    const char* Format;
    int32_t Value;
  } cases[] = {
      {"-12", "%d", -12},      {"+7", "%u", 7},     {"0x1F", "%i", 31},  {"0X1f", "%i", 31}, {"017", "%i", 15},
      {"$10", "%i", 16},       {"0", "%i", 0},      {"-$10", "%i", -16}, {"777", "%o", 511}, {"ff", "%x", 255},
      {"DEAD", "%X", 0xDEAD},  {"1234", "%2d", 12}, {"-123", "%2d", -1}, {"12ab", "%D", 12}, {"7fz", "%p", 0x7f},
      {"4294967297", "%d", 1},  // 64-bit accumulation, low half stored
  };
  for (const auto& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(ScanFormatted(c.Input, c.Format, {&v}), 1) << c.Input;
    EXPECT_EQ(v, c.Value) << c.Input << " / " << c.Format;
  }
  int32_t v = 5;
  EXPECT_EQ(ScanFormatted("89", "%o", {&v}), 0);
  // A prefix without a digit after it fails as a whole; the leading "0" is not taken as a number.
  EXPECT_EQ(ScanFormatted("0xg", "%i", {&v}), 0);
  EXPECT_EQ(ScanFormatted("-", "%d", {&v}), -1);  // the sign was the last character
  EXPECT_EQ(v, 5);
}

TEST(ScanFormatted, IntegerWidthsBySizePrefix) {
  int8_t i8 = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  const char* in = "300 70000 5000000000 5000000000";
  // For integers "H" means 1 byte, "h" 2, "l" 4 and "L" 8. Larger values lose their upper bits:
  // 300 becomes 44, 70000 becomes 4464 and 5000000000 becomes 705032704 in 32 bits.
  EXPECT_EQ(ScanFormatted(in, "%Hd %hd %ld %Ld", {&i8, &i16, &i32, &i64}), 4);
  EXPECT_EQ(i8, static_cast<int8_t>(300 & 0xFF));
  EXPECT_EQ(i16, static_cast<int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(i32, static_cast<int32_t>(5000000000LL & 0xFFFFFFFF));
  EXPECT_EQ(i64, 5000000000LL);

  struct {
    const char* Format;
    int Bytes;
  } prefixes[] = {{"%l8d", 1}, {"%l16d", 2}, {"%l32d", 4}, {"%l64d", 8}, {"%lld", 8}, {"%d", 4}};
  for (const auto& p : prefixes) {
    // One byte more than the widest store. -1 sets each written byte to 0xFF, so the edge shows:
    // "%l16d" must give two of them and leave seven 0xAA.
    unsigned char place[9];
    std::memset(place, 0xAA, sizeof place);
    EXPECT_EQ(ScanFormatted("-1", p.Format, {place}), 1) << p.Format;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(place[i], i < p.Bytes ? 0xFF : 0xAA) << p.Format << " byte " << i;
  }

  // the neighbouring bytes of a narrow place stay untouched
  int16_t n16 = 0;
  int8_t n8 = 0;
  // Starts with all bits set, so storing only the low four bytes of the 3 would leave a wrong
  // value.
  int64_t n64 = -1;
  // "%*3c" skips three characters and takes no place, so the three positions go to the three
  // variables in order. Positions are not counted, hence 0.
  EXPECT_EQ(ScanFormatted("abcdef", "%*3c%hn%Hn%Ln", {&n16, &n8, &n64}), 0);
  EXPECT_EQ(n16, 3);
  EXPECT_EQ(n8, 3);
  EXPECT_EQ(n64, 3);
}

// A caller that uses "%n" to find where a number ended must preset the place, since it stays
// unwritten when the number is the last thing in the input.
TEST(ScanFormatted, PositionNeedsInputLeft) {
  int32_t a = 0, pos = -1;
  EXPECT_EQ(ScanFormatted("12", "%d%n", {&a, &pos}), 1);
  EXPECT_EQ(pos, -1);  // at the end of the input the scan ends before "n"
  EXPECT_EQ(ScanFormatted("12;", "%d%n", {&a, &pos}), 1);
  EXPECT_EQ(pos, 2);
}

TEST(ScanFormatted, Floats) {
  // Either side of the point may be empty, but not both, as ".e5" below shows. The point uses up
  // width: "%4lf" takes "12.3" from "12.345".
  struct {
    const char* Input;
    const char* Format;
    double Value;
  } cases[] = {
      {"1.5", "%lf", 1.5},    {"-2.25e2", "%lf", -225.0}, {"3", "%le", 3.0},
      {".5", "%lg", 0.5},     {"7.", "%lf", 7.0},         {"1E-3", "%lf", 0.001},
      {"+4e+1", "%lf", 40.0}, {"12.345", "%4lf", 12.3},   {"0.1", "%lf", 0.1},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(ScanFormatted(c.Input, c.Format, {&v}), 1) << c.Input;
    EXPECT_DOUBLE_EQ(v, c.Value) << c.Input << " / " << c.Format;
  }
  double inf = 0, nan = 0, minusInf = 0;
  EXPECT_EQ(ScanFormatted("INF NAN -INF", "%lf %lf %lf", {&inf, &nan, &minusInf}), 3);
  EXPECT_TRUE(std::isinf(inf) && inf > 0);
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_TRUE(std::isinf(minusInf) && minusInf < 0);
  double v = 0;
  EXPECT_EQ(ScanFormatted("inf", "%lf", {&v}), 0);   // upper case only
  EXPECT_EQ(ScanFormatted("INF", "%2lf", {&v}), 0);  // needs three characters of width
  EXPECT_EQ(ScanFormatted(".e5", "%lf", {&v}), 0);
}

TEST(ScanFormatted, FloatWidthsBySizePrefix) {
  float f = 0, fh = 0;
  double d = 0;
  long double x = 0;
  uint8_t real48[7];
  std::memset(real48, 0xAA, sizeof real48);
  // For reals no prefix and "h" both mean float, "l" double, "L" long double and "H" the 6-byte
  // real. So "l" is 8 bytes here but 4 with "%d".
  EXPECT_EQ(ScanFormatted("0.1 0.1 0.1 0.1 -2.5", "%f %hf %lf %Lf %Hf", {&f, &fh, &d, &x, real48}), 5);
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(fh, 0.1f);
  EXPECT_EQ(d, 0.1);
  // Where long double is wider than double, this fails if the value passes through a double on the
  // way.
  EXPECT_EQ(x, 0.1L);
  // -2.5 = -1.25 * 2^1: exponent byte 130, fraction 0.25 * 2^39, sign bit set
  const uint8_t expected[7] = {130, 0, 0, 0, 0, 0x80 | 0x20, 0xAA};
  // 0.25 * 2^39 is 2^37, which is bit 5 of the last of the five fraction bytes (37 - 32), hence
  // 0x20. The seventh byte is a guard and must keep 0xAA.
  EXPECT_EQ(std::memcmp(real48, expected, 7), 0);

  uint8_t zero[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(ScanFormatted("0", "%Hf", {zero}), 1);
  for (uint8_t b : zero) EXPECT_EQ(b, 0);
  uint8_t big[6] = {};
  // The semicolon leaves input unread, so the failure gives 0; without it the same failure gives
  // -1. Neither writes to the place.
  EXPECT_EQ(ScanFormatted("1e300;", "%Hf", {big}), 0);  // beyond the 6-byte real: the scan ends
  EXPECT_EQ(ScanFormatted("INF;", "%Hf", {big}), 0);
  EXPECT_EQ(ScanFormatted("1e300", "%Hf", {big}), -1);  // ... at the end of the input
  for (uint8_t b : big) EXPECT_EQ(b, 0);
}

TEST(ScanFormatted, Real48RoundTrip) {
  for (double v : {1.0, -1.0, 0.5, 123.456, 1e-30, 1.7e38}) {
    uint8_t b[6];
    ASSERT_TRUE(scan::EncodeReal48(v, b));
    uint64_t fraction = 0;
    for (int i = 0; i < 5; ++i) fraction |= uint64_t{b[1 + i]} << (8 * i);
    // The top bit of the 40 is the sign, so it is masked off before the 39-bit fraction is used.
    fraction &= (uint64_t{1} << 39) - 1;
    // The leading 1 is implied and the exponent is stored plus 129: 0.5 has exponent byte 128,
    // giving 2^-1. 1.7e38 lies just under 2^127 and needs the highest byte, 255.
    double decoded = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), b[0] - 129);
    if (b[5] & 0x80) decoded = -decoded;
    // 39 bits of fraction keep a relative error near 1e-12, well inside this tolerance.
    EXPECT_NEAR(decoded, v, std::fabs(v) * 1e-11) << v;
  }
}

TEST(ScanFormatted, CharactersStringsAndSets) {
  char c3[4] = "???";
  // Fewer characters than the width still count as a conversion. "%c" adds no terminator, so the
  // third place keeps its "?".
  EXPECT_EQ(ScanFormatted("ab", "%3c", {c3}), 1);  // stops at the end of the input
  EXPECT_EQ(std::string(c3, 3), "ab?");

  char word[16];
  std::string dynamic;
  unsigned char shortString[8];
  // The prefix picks the kind of string: none writes zero-terminated text, "l" assigns a
  // std::string, "h" writes a length byte followed by the characters. A place of the wrong kind
  // would be overwritten as if it were the right one.
  EXPECT_EQ(ScanFormatted("  Насос  pump xyz", "%s %ls %hs", {word, &dynamic, shortString}), 3);
  EXPECT_STREQ(word, "Насос");
  EXPECT_EQ(dynamic, "pump");
  EXPECT_EQ(shortString[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(shortString + 1), 3), "xyz");

  char w[8];
  // The width does not include the terminator, so "%3s" writes four bytes.
  EXPECT_EQ(ScanFormatted("abcdef", "%3s", {w}), 1);
  EXPECT_STREQ(w, "abc");

  // A "]" right after the opening bracket and a "-" at the end are ordinary members. A reversed
  // range such as "z-x" works like "x-z", which is why "y" matches too.
  struct {
    const char* Input;
    const char* Format;
    int Result;
    const char* Text;
  } sets[] = {
      {"abc123", "%[a-z]", 1, "abc"}, {"abc123", "%[^0-9]", 1, "abc"}, {"]]-x", "%[]-]", 1, "]]-"},
      {"a-b", "%[a-]", 1, "a-"},      {"zyx", "%[z-x]", 1, "zyx"},     {"123", "%[a-z]", 0, ""},
      {"  ab", "%[ab]", 0, ""},  // a set does not skip blanks
      {"ab", "%[ab", 0, ""},     // not closed: invalid
      {"abab", "%2[ab]", 1, "ab"},
  };
  for (const auto& s : sets) {
    char out[16] = "";
    EXPECT_EQ(ScanFormatted(s.Input, s.Format, {out}), s.Result) << s.Format;
    EXPECT_STREQ(out, s.Text) << s.Format;
  }
}

// Only the conversion letter ignores case; in the prefixes "h" and "H" or "l" and "L" are
// different sizes. "m" ends the scan, so in the last line the 6 is not read.
TEST(ScanFormatted, LetterCaseAndStop) {
  int32_t a = 0;
  char s[8];
  EXPECT_EQ(ScanFormatted("5 x", "%D %S", {&a, s}), 2);
  EXPECT_EQ(ScanFormatted("5", "%m", {&a}), 0);
  EXPECT_EQ(ScanFormatted("5", "%M", {&a}), 0);
  EXPECT_EQ(ScanFormatted("5 6", "%d%m%d", {&a, &a, &a}), 1);
}

TEST(ScanFormatted, TimeAndAddressFormats) {
  int32_t d = 0, m = 0, y = 0, h = 0, n = 0, s = 0, f = 0;
  EXPECT_EQ(ScanFormatted("1.2.2024 10:00:00.05", "%d.%d.%d %d:%d:%d.%d", {&d, &m, &y, &h, &n, &s, &f}), 7);
  // The fraction is read as an integer, so ".05" and ".5" both give 5.
  EXPECT_EQ(f, 5);
  // Without a fraction the count is 6 and f is not written, so the caller must set it to zero
  // first.
  f = 0;
  EXPECT_EQ(ScanFormatted("01.02.2024 23:59:58", "%d.%d.%d %d:%d:%d.%d", {&d, &m, &y, &h, &n, &s, &f}), 6);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(s, 58);
  EXPECT_EQ(f, 0);
  int32_t c = 0, r = 0, p = 0;
  // Text after the last conversion is not looked at; the number ends at the line break.
  EXPECT_EQ(ScanFormatted("2:3:15\r\nName=x", "%d:%d:%d", {&c, &r, &p}), 3);
  EXPECT_EQ(p, 15);
}

}  // namespace
}  // namespace nuv2xls

namespace nuv2xls {
namespace {

// Random formats over random inputs with places big enough for any one
// conversion: the scan stays inside both texts and the places. ("l" is left
// out: with s and [ it stores into a std::string, which raw places are not.)
TEST(ScanFormatted, RandomFormatsStayInBounds) {
  const char alphabet[] = "%*0123456789hHLdDuiIoxXpefgcsSn[]^-mM .:;#";
  const char inputChars[] = "0123456789+-.eExXaAfF$ \t:;#INFNAN[]";
  // A fixed start value gives the same 20000 pairs in each run, so a failure can be repeated.
  uint32_t state = 12345;
  // The low bits of this kind of generator repeat after short periods, and the modulo below would
  // expose them, so the lowest eight are dropped.
  auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
  for (int i = 0; i < 20000; ++i) {
    std::string format, input;
    // The array size includes the terminating zero; subtracting one keeps it out of the texts,
    // where it would end them early.
    for (int n = next() % 12; n > 0; --n) format += alphabet[next() % (sizeof alphabet - 1)];
    for (int n = next() % 16; n > 0; --n) input += inputChars[next() % (sizeof inputChars - 1)];
    // An input has at most 15 characters, so with a terminator or length byte it takes 16 of the
    // 32 bytes. The alignment suits a long double.
    alignas(16) unsigned char places[4][32] = {};
    void* destinations[] = {places[0], places[1], places[2], places[3]};
    int r = ScanFormatted(input.c_str(), format.c_str(), destinations, 4);
    ASSERT_GE(r, -1);
    // Each counted conversion needs a place of its own, so four places limit the result to 4.
    ASSERT_LE(r, 4);
  }
}

}  // namespace
}  // namespace nuv2xls
