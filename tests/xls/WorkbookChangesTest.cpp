// Values put through the tool's roundtrip: numbers and Cyrillic texts into
// empty cells, over a text cell, over a formula cell and over cells of a
// former MULRK. In xlrd exactly those cells differ, with the values put; in
// LibreOffice every output opens with the same values and the changes shown,
// and formulas over changed cells are recalculated.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "WorkbookTestUtil.h"

using namespace nuv2xls::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> RoundtripArgs(const fs::path& in, const fs::path& out,
                                       const std::vector<std::string>& changes) {
  std::vector<std::string> args = {"roundtrip", in.string(), out.string()};
  for (const auto& change : changes) {
    args.push_back("--set");
    args.push_back(change);
  }
  return args;
}

constexpr size_t kLibreOfficeGroups = 8;

}  // namespace

class WorkbookChanges : public ::testing::TestWithParam<fs::path> {};

TEST_P(WorkbookChanges, ExactlyTheChangedCellsDifferInXlrd) {
  const fs::path fixture = GetParam();
  const fs::path dir = FreshFolder("changes-" + fixture.stem().string());
  const fs::path out = dir / "out.xls";
  const std::vector<std::string> changes = PickChanges(fixture);
  ASSERT_GE(changes.size(), 2u);
  std::string output;
  ASSERT_EQ(RunXlsTool(RoundtripArgs(fixture, out, changes), output), 0) << output;
  std::vector<std::string> args = {"compare", fixture.string(), out.string()};
  args.insert(args.end(), changes.begin(), changes.end());
  EXPECT_EQ(RunChangesScript(args, output), 0) << output;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookChanges, ::testing::ValuesIn(PositiveFixtures()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return FixtureTestName(info.param, info.index);
                         });

class LibreOfficeReads : public ::testing::TestWithParam<size_t> {};

TEST_P(LibreOfficeReads, EveryChangedOutputWithTheSameValues) {
  const fs::path dir = FreshFolder("libreoffice-" + std::to_string(GetParam()));
  const auto fixtures = PositiveFixtures();
  std::vector<fs::path> outputs;
  std::vector<std::vector<std::string>> changes;
  std::vector<fs::path> sources;
  std::string output;
  for (size_t i = GetParam(); i < fixtures.size(); i += kLibreOfficeGroups) {
    const fs::path out = dir / ("out" + std::to_string(i) + ".xls");
    changes.push_back(PickChanges(fixtures[i]));
    ASSERT_EQ(RunXlsTool(RoundtripArgs(fixtures[i], out, changes.back()), output), 0) << output;
    outputs.push_back(out);
    sources.push_back(fixtures[i]);
  }
  ASSERT_EQ(ConvertToCsv(dir, outputs, output), 0) << output;
  for (size_t k = 0; k < outputs.size(); ++k) {
    fs::path sidecar = sources[k];
    sidecar.replace_extension(".json");
    // The script finds the fixture beside its sidecar; the csv files carry the output's stem.
    std::vector<std::string> args = {
        "libreoffice", sidecar.string(),   (dir / "csv").string(), outputs[k].stem().string(),
        "--fixture",   sources[k].string()};
    args.insert(args.end(), changes[k].begin(), changes[k].end());
    EXPECT_EQ(RunChangesScript(args, output), 0) << sources[k] << "\n" << output;
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Groups, LibreOfficeReads, ::testing::Range<size_t>(0, kLibreOfficeGroups));

TEST(LibreOfficeRecalculates, FormulasOverChangedCells) {
  const fs::path dir = FreshFolder("libreoffice-recalc");
  const fs::path fixture = fs::path(NUV2XLS_FIXTURES_DIR) / "templates" / "Час_h1.xls";
  const fs::path out = dir / "report.xls";
  std::string output;
  ASSERT_EQ(RunXlsTool(RoundtripArgs(fixture, out, {"1,5,2=10", "1,6,2=20", "1,5,3=Проба"}), output), 0) << output;
  ASSERT_EQ(ConvertToCsv(dir, {out}, output), 0) << output;
  std::ifstream hour(dir / "csv" / "report-Час.csv"), total(dir / "csv" / "report-Лист2.csv");
  std::stringstream hourText, totalText;
  hourText << hour.rdbuf();
  totalText << total.rdbuf();
  EXPECT_NE(hourText.str().find("0,10,Проба,,,\n5,20,,,,\n"), std::string::npos) << hourText.str();
  // The average under the column and the other sheet's total and minimum.
  EXPECT_NE(hourText.str().find("Среднее,15,0,"), std::string::npos) << hourText.str();
  EXPECT_EQ(totalText.str(), "Итого за час,15\nМинимум,10\n");
  fs::remove_all(dir);
}

// Two fixtures whose containers other readers refuse load here; what is
// saved from them opens in xlrd and shows LibreOffice's values of the originals.
TEST(LibreOfficeReads, OutputsOfDamagedContainersThatLoad) {
  const fs::path dir = FreshFolder("libreoffice-damaged");
  const std::vector<std::string> stems = {"corrupt_cfb_bad_directory", "corrupt_cfb_sector_reuse_cyr"};
  std::vector<fs::path> outputs;
  std::string output;
  for (const auto& stem : stems) {
    const fs::path fixture = fs::path(NUV2XLS_FIXTURES_DIR) / "real" / (stem + ".xls");
    outputs.push_back(dir / (stem + ".xls"));
    ASSERT_EQ(RunXlsTool({"roundtrip", fixture.string(), outputs.back().string()}, output), 0) << output;
    EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import xlrd, sys; xlrd.open_workbook(sys.argv[1])\" " +
                           ShellQuoted(outputs.back().string()),
                       output),
              0)
        << output;
  }
  ASSERT_EQ(ConvertToCsv(dir, outputs, output), 0) << output;
  for (const auto& stem : stems) {
    const fs::path fixture = fs::path(NUV2XLS_FIXTURES_DIR) / "real" / (stem + ".xls");
    fs::path sidecar = fixture;
    sidecar.replace_extension(".json");
    EXPECT_EQ(
        RunChangesScript({"libreoffice", sidecar.string(), (dir / "csv").string(), stem, "--fixture", fixture.string()},
                         output),
        0)
        << stem << "\n"
        << output;
  }
  fs::remove_all(dir);
}
