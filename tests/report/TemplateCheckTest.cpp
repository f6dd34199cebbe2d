#include <gtest/gtest.h>

#include "FakeWorkbook.h"
#include "report/TemplateCheck.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

TEST(TemplateCheck, ListsLinksWithTheirFormsAndProblems) {
  TFakeBook book;
  book.AddName(u"BTIME1", 1, 2, 2, 2, 2, "BTIME1:3600");
  book.AddName(u"LINK1", 1, 5, 2, 28, 2, "LINK1:#TT5:12:3;BTIME1;0");
  book.AddName(u"LINK2", 1, 5, 3, 28, 3, "LINK2:#TT5:12:4;BTIME7;0");
  book.AddName(u"LINK3", 1, 4, 9, 4, 9, "LINK3:#TC5:12:7;NOTIME");
  book.AddName(u"LINK4", 2, 1, 1, 1, 1, "LINK4:#TS:Аварии");
  book.AddName(u"LINK5", 1, 0, 0, 0, 0, "");
  book.AddName(u"LINK6", 1, 30, 1, 30, 1, "LINK6:TT5:12");
  // Its text is a valid link but its name is not, so it must not be listed: seven names besides
  // BTIME1 give six links.
  book.AddName(u"Итого", 1, 31, 1, 31, 1, "LINK1:#TT5:12:3;NOTIME");
  TFakeWorkbook workbook(book);
  const TTemplateCheck check = CheckTemplate(workbook);
  EXPECT_TRUE(check.HasReportTimeCell);
  ASSERT_EQ(check.Links.size(), 6u);
  // Rows 5 to 28 are 24 values, and the last is 23 * 3600 s = 23:00:00 after the first.
  EXPECT_EQ(check.Links[0].FormText,
            "series TT 5:12:3, archive 0, step 3600 s from BTIME1, 24 values from the report time to +23:00:00");
  EXPECT_EQ(check.Links[0].StepSeconds, 3600);
  EXPECT_TRUE(check.Links[0].Problems.empty());
  EXPECT_EQ(CellRangeText(5, 2, 28, 2), "B5:B28");
  EXPECT_EQ(check.Links[1].Problems, std::vector<std::string>{"the range BTIME7 of its time step is missing"});
  EXPECT_EQ(check.Links[2].FormText, "current value TC 5:12:7 (status)");
  EXPECT_EQ(check.Links[3].FormText,
            "event table, filter \"Аварии\", five columns, one row per event from the row above A1");
  EXPECT_EQ(check.Links[3].Problems.size(), 1u);
  EXPECT_EQ(check.Links[4].Problems, std::vector<std::string>{"the name is not one cell or area"});
  EXPECT_EQ(check.Links[5].Problems, std::vector<std::string>{"the link text matches no form"});
  EXPECT_TRUE(check.HasProblems());
  // Checking must leave the workbook's cells alone.
  EXPECT_TRUE(book.Cells.empty());
  EXPECT_EQ(CellRangeText(1, 27, 1, 27), "AA1");
}
