/*
 * Runs the report clean-up over a real temporary folder tree and checks what is deleted, counted
 * and logged. Files get their creation time from the file system at the moment of the test, so the
 * cases move the threshold around the present instead of ageing the files. The last test needs no
 * files: it checks the conversion of raw file times and the strict comparison at the edge of the
 * retention period.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>

#include "platform/Clock.h"
#include "support/TaskTestSupport.h"
#include "task/Retention.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

class RetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"А_m15", "Б_d1", "Чужой_h1", "А_m15/sub", "А_m15/old.xls"})
      std::filesystem::create_directories(reports / folder);
    for (const char* file :
         {"А_m15/20240305-10-00.xls", "А_m15/20240305-10-15.XLS", "А_m15/notes.txt", "А_m15/report.xlsx",
          "А_m15/sub/20240101.xls", "Б_d1/20240304.xls", "Чужой_h1/20240305-10.xls"})
      WriteFile(reports / file);
    // The first number is the period in minutes, 1440 for a day. Нет_h1 has no report folder, so a
    // sweep must get past a missing one, while the folder Чужой_h1 has no template.
    templates = {{15, 0, "А_m15.xls"}, {1440, 0, "Б_d1.xls"}, {60, 0, "Нет_h1.xls"}};
  }

  int Sweep(TDateTime threshold) {
    return DeleteOutdatedReports(templates, tmp.Path() + "/Reports", threshold, host, clock);
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(reports / name); }

  // Members are initialised in this order: reportsPath needs tmp, and reports copies reportsPath.
  TTempFolder tmp;
  const std::string reportsPath = tmp.Path() + "/Reports";
  struct TJoin {
    std::string base;
    std::string operator/(const std::string& n) const { return base + "/" + n; }
  } reports{reportsPath};
  TTemplates templates;
  TRecordingHost host;
  TSystemClock clock;
};

}  // namespace

TEST_F(RetentionTest, ThresholdBeforeCreationKeepsEverything) {
  // TDateTime counts days, so this threshold is the same time yesterday.
  EXPECT_EQ(Sweep(clock.NowLocal() - 1), 0);
  EXPECT_TRUE(host.Lines().empty());
  EXPECT_TRUE(Exists("А_m15/20240305-10-00.xls"));
}

TEST_F(RetentionTest, ThresholdAfterCreationDeletesMatchingFilesOnly) {
  const int n = Sweep(clock.NowLocal() + 1);
  // Two .xls files and the folder old.xls (its deletion fails but counts) in
  // А_m15, one file in Б_d1; nothing of a template not in the catalogue.
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(Exists("А_m15/20240305-10-00.xls"));
  EXPECT_FALSE(Exists("А_m15/20240305-10-15.XLS"));
  EXPECT_FALSE(Exists("Б_d1/20240304.xls"));
  EXPECT_TRUE(Exists("А_m15/old.xls"));
  EXPECT_TRUE(Exists("А_m15/notes.txt"));
  EXPECT_TRUE(Exists("А_m15/report.xlsx"));
  EXPECT_TRUE(Exists("А_m15/sub/20240101.xls"));
  EXPECT_TRUE(Exists("Чужой_h1/20240305-10.xls"));
  // Lines follow the template order, then the file name. The folder old.xls is announced like a
  // file although it survives.
  const std::vector<std::string> expected = {"       Удаляем \"" + reports / "А_m15/20240305-10-00.xls" + "\"",
                                             "       Удаляем \"" + reports / "А_m15/20240305-10-15.XLS" + "\"",
                                             "       Удаляем \"" + reports / "А_m15/old.xls" + "\"",
                                             "       Удаляем \"" + reports / "Б_d1/20240304.xls" + "\""};
  EXPECT_EQ(host.Lines(), expected);
}

TEST_F(RetentionTest, CreationTimeNotNameDecides) {
  // A file whose name carries an old date but that was made now stays.
  const TDateTime today = std::floor(clock.NowLocal());
  EXPECT_EQ(Sweep(today), 0);
  EXPECT_TRUE(Exists("Б_d1/20240304.xls"));
}

TEST(FileTimes, ZeroAndUnconvertibleTimes) {
  TTimeZone zone("UTC");
  TSimulatedClock clock;
  clock.now = InstantOf(EncodeDate(2024, 3, 10) + EncodeTime(12, 0, 0));
  EXPECT_EQ(FileTimeToLocalDateTime(0, 0, clock), 0.0);
  // 2^60 seconds cannot be converted and yields the current time, whereas zero above yields 0.0,
  // the earliest of these results.
  EXPECT_EQ(FileTimeToLocalDateTime(int64_t{1} << 60, 0, clock), clock.NowLocal());
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(1709856000, 500000000, clock),
                   EncodeDate(2024, 3, 8) + EncodeTime(0, 0, 0, 500));
  // Retention 7 on 10 March: 3 March 00:00:00 exactly stays, a millisecond before goes.
  const TDateTime threshold = EncodeDate(2024, 3, 10) - 7;
  // 1709424000 is 3 March 00:00:00 UTC, equal to the threshold, and the strict comparison leaves
  // it out.
  EXPECT_FALSE(threshold > FileTimeToLocalDateTime(1709424000, 0, clock));
  EXPECT_TRUE(threshold > FileTimeToLocalDateTime(1709423999, 999000000, clock));
}
