// The same report from the embedded store and from PostgreSQL holding the
// same rows: byte for byte the same file, for every kind of link and template.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ReportPgStore.h"
#include "ReportStore.h"
#include "platform/Printer.h"
#include "report/EventLogTableSource.h"
#include "report/ReportBuilder.h"
#include "support/RecordingPrinter.h"
#include "xls/XLSFile.h"

using namespace nuv2xls;
using namespace nuv2xls::test;

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds reports from one store.
class TBackendBuilder {
 public:
  TBackendBuilder(TTelemetryLink& link, TLinkHandle handle, const StatusClassCatalogue& classes)
      : events_(link, handle, &classes, printer_),
        builder_(
            link, handle, printer_, [] { return std::make_unique<TXLSFile>(); }, &events_) {}
  std::string Build(const std::string& report, const std::string& templ, int period, TDateTime time) {
    return builder_.BuildReport(report, templ, period, time);
  }

 private:
  // Members are built in this order and destroyed in reverse. The event source takes the printer,
  // and the builder takes both, so each must come after what it uses.
  test::TRecordingPrinter printer_;
  TEventLogTableSource events_;
  TReportBuilder builder_;
};

struct TCase {
  std::string Template;
  int Period;
  double Hours;  // the report time, hours after the store's day began
};

TEST(ReportBackends, TheSameRowsGiveTheSameBytesFromEitherStore) {
  TReportHome home;
  TReportStore sqlite(home / "store.db", true);
  // The copy is given the path of store.db, so the embedded store has to be created first. The
  // process id in the name keeps test runs going on at the same time apart.
  TPgStoreCopy pg(SharedPgSetting(), home / "store.db", "report_" + std::to_string(::getpid()));
  TBackendBuilder fromFile(sqlite.Link(), sqlite.Handle(), sqlite.Classes());
  TBackendBuilder fromServer(pg.Link(), pg.Handle(), pg.Classes());
  const std::string fixtures = FixtureTemplates() + "/", examples = ExampleTemplates() + "/",
                    small = TemplatesOfTests() + "/";
  // Hours may pass 24 to reach the next day: 47.5 is 23:30 on the second day.
  const TCase cases[] = {
      {fixtures + "Большой_d1.xls", 1440, 0},   {fixtures + "Журнал_h4.xls", 240, 8},
      {fixtures + "Опер_m15.xls", 15, 10.25},   {fixtures + "Сводка_d1.xls", 1440, 0},
      {fixtures + "Смена_h12_s8.xls", 720, 8},  {fixtures + "Сутки_d1.xls", 1440, 0},
      {fixtures + "Час_h1.xls", 60, 10.5},      {examples + "Опер_m15.xls", 15, 23.75},
      {examples + "Смена_h12_s8.xls", 720, 20}, {examples + "Сутки_d1.xls", 1440, 24},
      {small + "Минуты_d1.xls", 1440, 0},       {small + "Проверка_h1.xls", 60, 47.5},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Template);
    // TDateTime counts in days, so 10.25 hours becomes 10.25 / 24 of a day, which is 10:15.
    const TDateTime time = StoreDay() + c.Hours / 24;
    const std::string fileReport = home / ("file" + std::to_string(n) + ".xls");
    // Only this second name advances n, so both reports of a case carry the same number.
    const std::string serverReport = home / ("server" + std::to_string(n++) + ".xls");
    // An empty text means success. The case stops on an error because there would be no pair of
    // files to compare.
    ASSERT_EQ(fromFile.Build(fileReport, c.Template, c.Period, time), "");
    ASSERT_EQ(fromServer.Build(serverReport, c.Template, c.Period, time), "");
    const std::string bytes = Bytes(fileReport);
    // Two missing or empty files would also compare equal, so the size is checked first.
    EXPECT_GT(bytes.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps the binary contents of both files out of the failure
    // message.
    EXPECT_TRUE(bytes == Bytes(serverReport)) << fileReport << " and " << serverReport << " differ";
  }
}

}  // namespace
