// The fuzz entry for names, references and formulas over the fixtures'
// streams and over deterministic corruptions of one of them: nothing but the
// record layer's own failures may come out (the sanitizers watch the reads).
#include "NameFixtureUtil.h"

#include "support/NameFormulaFuzz.h"

#include <gtest/gtest.h>

#include <random>

namespace nuv2xls::test {
namespace {

TEST(FormulaFuzzSmoke, FixtureStreamsAndCorruptions) {
  for (const char* name :
       {"real/names_demo_local_3d_builtin.xls", "real/comments_stress_mac2011_vba.xls", "templates/Сутки_d1.xls"})
    ASSERT_NO_THROW(FuzzNamesAndFormulas(WorkbookStream(name).data(), WorkbookStream(name).size()));

  // Corrupt the globals and first sheet of a small workbook with names and shared formulas.
  const TBytes& source = WorkbookStream("real/comments_stress_mac2011_vba.xls");
  const TBytes seed(source.begin(), source.begin() + std::min<size_t>(source.size(), 24000));
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    TBytes input = seed;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) input[random() % input.size()] = static_cast<uint8_t>(random());
    if (round % 3 == 0) input.resize(random() % input.size());
    ASSERT_NO_THROW(FuzzNamesAndFormulas(input.data(), input.size())) << "round " << round;
  }
}

}  // namespace
}  // namespace nuv2xls::test
