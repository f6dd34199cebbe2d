#include <gtest/gtest.h>

#include "task/Templates.h"

using namespace nuv2xls;

namespace {

struct TNameCase {
  const char* Name;
  int64_t Period;
  int64_t Shift;
};

const TNameCase kCases[] = {
    {"Суточный_d1.xls", 1440, 0},
    {"Смена_h12_s8.xls", 720, 480},
    {"Утро_h24_s8.xls", 1440, 480},
    {"Опер_m15.xls", 15, 0},
    {"Опер_M15.xls", -1, 0},  // upper-case unit
    {"А_Б_h1.xls", -1, 0},    // read from the first underscore: "Б_h1"
    {"Отчет.xls", -1, 0},     // no underscore
    {"Отчет_x1.xls", -1, 0},  // unknown unit
    {"Отчет_h.xls", -1, 0},   // no count
    {"Отчет_h1", 60, 0},      // no extension
    {"Отчет_m5_s5.xls", 5, 5},
    {"Отчет_h1_s30.xls", 60, 1800},
    {"Отчет_h1_s123.xls", 60, 720},  // two shift digits at most
    {"Отчет_h1_sx5.xls", 60, 300},   // a non-digit first does not stop the second
    {"Отчет_h1_S5.xls", 60, 0},      // upper-case S is no shift
    {"Отчет_h1_s5", 60, 0},          // fewer than four characters after the count
    {"Отчет_d2_s1x", 2880, 1440},
    {"Отчет_m0.xls", 0, 0},  // period 0 passes the parser
    {"Отчет_m2147483647.xls", 2147483647, 0},
    {"Отчет_m2147483648.xls", -1, 0},  // too long for 32 bits
    {"Отчет_m99999999999999999999999.xls", -1, 0},
    {"Отчет_d2147483647.xls", int64_t{2147483647} * 1440, 0},  // in 32 bits, the product is not
    {"_h1.xls", 60, 0},
    {"Отчет_", -1, 0},
};

}  // namespace

TEST(ParseTemplateName, Table) {
  for (const TNameCase& c : kCases) {
    int64_t shift = -99;
    EXPECT_EQ(ParseTemplateName(c.Name, shift), c.Period) << c.Name;
    EXPECT_EQ(shift, c.Shift) << c.Name;
  }
}

// The line the task writes for a file it lists and never builds.
TEST(TemplateNameFault, SaysWhyEveryNameThatIsNoTemplateIsNone) {
  const std::string form =
      " (имя шаблона: название без \"_\", \"_\", единица m, h или d, число, например Отчет_h1.xls)";
  const struct {
    const char* Name;
    std::string Fault;
  } cases[] = {
      {"Отчет.xls", "в имени нет \"_\"" + form},
      {"Мой_отчет_h1.xls",
       "после первого \"_\" идет \"отчет_h1.xls\", а не единица m, h или d (в названии шаблона не должно быть \"_\")"},
      {"Опер_M15.xls",
       "после первого \"_\" идет \"M15.xls\", а не единица m, h или d (единица пишется строчной буквой)"},
      {"Отчет_x1.xls", "после первого \"_\" идет \"x1.xls\", а не единица m, h или d"},
      {"Отчет_", "после первого \"_\" идет \"\", а не единица m, h или d"},
      {"Отчет_h.xls", "после единицы \"h\" нет числа" + form},
      {"Отчет_m2147483648.xls", "число периода длиннее 32 бит"},
      {"Отчет_m0.xls", "период 0 мин вне пределов от 1 до 2147483647 мин"},
      {"Отчет_d2147483647.xls", "период 3092376451680 мин вне пределов от 1 до 2147483647 мин"},
  };
  for (const auto& c : cases) EXPECT_EQ(TemplateNameFault(c.Name), c.Fault) << c.Name;
  // Every name the parser takes as a template's within the range has none.
  for (const TNameCase& c : kCases) {
    if (c.Period < 1 || c.Period > INT32_MAX) continue;
    EXPECT_EQ(TemplateNameFault(c.Name), "") << c.Name;
  }
}
