// A series read in one range query gives exactly what the one-value reads
// give, on random archives with gaps, steps that do not divide the archive's,
// and times before the first and after the last value.
#include <fstream>
#include <random>

#include "LinkFixture.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls::test {
namespace {

using TSeriesTest = TContractTest;

TEST_P(TSeriesTest, OneRangeQueryGivesTheOneByOneValues) {
  const auto [store, server] = NewStore("series");
  // A fixed seed, so a failing case comes back on the next run.
  std::mt19937 random(18);
  const int64_t start = 1706778000;  // 01.02.2024 12:00 local or near it: only differences matter
  TTempFolder folder;
  {
    std::ofstream defs(folder.File("defs.csv"));
    defs << "number,step\n1,3600\n2,7\n";
    std::ofstream rows(folder.File("archives.csv"));
    rows << "kind,channel,rtu,point,archive,time,value,value2\n";
    for (int archive : {0, 1, 2}) {
      const int64_t step = archive == 0 ? 60 : archive == 1 ? 3600 : 7;
      int64_t t = start;
      for (int i = 0; i < 300; ++i) {
        // In the minute archive the next row comes 60, 120 or 180 seconds later, sometimes 180
        // more for a gap, and perhaps one odd second: at least 60 and at most 361.
        t += step * (1 + random() % 3) + (random() % 5 == 0 ? 3 * step : 0) + random() % 2;  // gaps, odd seconds
        const bool null = random() % 11 == 0;
        // An empty field is a row without a value, which differs from having no row. Quarters are
        // exact in binary, so the text form loses nothing.
        rows << "TT,5,12,3," << archive << "," << t << "," << (null ? "" : std::to_string(i * 0.25)) << ",\n";
        // Here only the second value can be empty, so the reading and the total of one row can
        // differ in whether they exist.
        if (archive == 0) rows << "TI,1,2,3,0," << t << "," << i << "," << (null ? "" : std::to_string(-i)) << "\n";
      }
    }
  }
  for (const auto& [kind, file] : {std::pair{"archive-defs", "defs.csv"}, std::pair{"archives", "archives.csv"}}) {
    TToolResult r = RunStoreTool({"import", store, kind, folder.File(file)});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  TLinkHandle h = link_->rlkConnect(".", server.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0) << link_->ConnectError();
  link_->BeginReportReads(h);
  struct TCase {
    TSeriesValue What;
    uint16_t Channel, Rtu, Point, Parameter;
    int64_t Step;
  };
  // Archive 9 and point 9:9:9 do not exist, and step 0 keeps the times before the first row. In
  // these three both ways must agree on having no value.
  const TCase cases[] = {{TSeriesValue::Analog, 5, 12, 3, 0, 60},      {TSeriesValue::Analog, 5, 12, 3, 0, 45},
                         {TSeriesValue::Analog, 5, 12, 3, 0, 97},      {TSeriesValue::Analog, 5, 12, 3, 1, 1800},
                         {TSeriesValue::Analog, 5, 12, 3, 2, 5},       {TSeriesValue::Analog, 5, 12, 3, 9, 60},
                         {TSeriesValue::AccumReading, 1, 2, 3, 0, 70}, {TSeriesValue::AccumTotal, 1, 2, 3, 0, 30},
                         {TSeriesValue::Analog, 9, 9, 9, 0, 60},       {TSeriesValue::Analog, 5, 12, 3, 0, 0}};
  for (const TCase& c : cases) {
    const int count = 250;
    // From before the first value to after the last one.
    std::vector<std::string> texts;
    // At step 60 the times lie about 90 seconds apart, starting 600 seconds before start. The
    // product is formed before halving, so at step 45 and i = 1 it gives 67.
    for (int i = 0; i < count; ++i) texts.push_back(FormatTelemetryTime(start - 600 + i * c.Step * 3 / 2 + i % 3));
    texts.push_back("31.02.2024 10:00:00");  // no such day: no value either way
    std::vector<const char*> pointers;
    // Taken only once texts is complete, because a growing vector moves its strings and would
    // leave these pointers dangling.
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    const int n = static_cast<int>(pointers.size());
    std::vector<float> one(n), range(n);
    // The qualified name bypasses the virtual call and runs the base class's own version. The
    // plain call below reaches the backend's override.
    link_->TTelemetryLink::ReadArchiveSeries(h, c.What, c.Channel, c.Rtu, c.Point, c.Parameter, pointers.data(), n,
                                             one.data());
    link_->ReadArchiveSeries(h, c.What, c.Channel, c.Rtu, c.Point, c.Parameter, pointers.data(), n, range.data());
    int values = 0;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(one[i], range[i]) << "case step " << c.Step << " archive " << c.Parameter << " at " << texts[i];
      // Adds one for each real value, since the sentinel lies above the data.
      values += one[i] < kNoDataSentinel;
    }
    // Where rows exist, at least one value must be found. Otherwise two arrays full of sentinels
    // would count as agreement.
    if (c.Point == 3 && c.Parameter != 9 && c.Step > 0) {
      EXPECT_GT(values, 0) << c.Step;
    }
  }
  link_->EndReportReads(h);
  link_->rlkDisconnect(h);
}

INSTANTIATE_TEST_SUITE_P(Backends, TSeriesTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

}  // namespace
}  // namespace nuv2xls::test
