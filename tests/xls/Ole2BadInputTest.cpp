// Broken containers fail with a message instead of looping, reading outside
// the tables or writing without end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ContainerTestUtil.h"
#include "TestContainer.h"
#include "xls/ByteStream.h"
#include "xls/Ole2File.h"

namespace nuv2xls::test {
namespace {

// The bare text expected when a chain or a header field is bad; unlike the messages built below,
// it carries no file name.
constexpr char kInvalid[] = "Error reading Excel records. File invalid";
// The quotes stay empty because these tests construct TOle2File without the optional name
// argument; a name given there would appear between them.
std::string Invalid(const std::string& reason) { return "The file \"\" is invalid: " + reason; }
// what names the table, the sector it needs and the file's real length. With 512-byte sectors
// behind a 512-byte header, sector 21 starts at (21 + 1) * 512 = 11264 and ends at 11775.
std::string CutShort(const std::string& what) { return Invalid(what + ": the file is cut short or damaged"); }
// The FAT mark that ends a chain. 0xFFFFFFFF, used in the cases as well, marks a free sector
// instead, which no chain may run into.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;

// Workbook (9000 bytes, sectors 0-17) and Small (300 bytes in the mini stream).
TTestContainer Sample() { return BuildContainer({{u"Workbook", Pattern(9000, 1)}, {u"Small", Pattern(300, 2)}}); }

// One way to damage a fresh Sample() and the outcome that reading it must have.
struct TCase {
  const char* what;
  std::function<void(TTestContainer&)> breakIt;
  // ASCII only, since the test widens it char by char. The directory chain cases ask for "Missing"
  // so that no match can end the search before it follows the broken link.
  const char* stream;  // stream to read and copy
  // Compared as a whole, not as a part; "" means that the read must succeed, as with the mini FAT
  // count that is merely too high.
  std::string message;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"stream chain loops", [](TTestContainer& c) { c.SetFat(5, 2); }, "Workbook", kInvalid},
      {"stream chain loops on itself", [](TTestContainer& c) { c.SetFat(8, 8); }, "Workbook", kInvalid},
      {"stream chain leaves the FAT", [](TTestContainer& c) { c.SetFat(3, 0x00FFFFF0); }, "Workbook", kInvalid},
      {"stream chain ends early", [](TTestContainer& c) { c.SetFat(10, kEnd); }, "Workbook", kInvalid},
      {"stream chain meets a free sector", [](TTestContainer& c) { c.SetFat(10, 0xFFFFFFFF); }, "Workbook", kInvalid},
      {"stream starts beyond the FAT", [](TTestContainer& c) { c.SetEntry32(1, 116, 0x7FFFFFFF); }, "Workbook",
       kInvalid},
      {"stream size beyond the file",
       [](TTestContainer& c) {
         // 0x7FFFFFFF bytes would take 4194304 sectors, while the sample holds 22.
         c.SetEntry32(1, 120, 0x7FFFFFFF);
         // Sector 17 is the stream's last; left as the end of the chain, it would only repeat the
         // case of a chain that ends early.
         c.SetFat(17, 18);  // the chain runs on through the following sectors
       },
       "Workbook", kInvalid},
      {"stream sectors beyond the file", [](TTestContainer& c) { c.bytes.resize(c.SectorOffset(12)); }, "Workbook",
       CutShort("the FAT needs sector 21 (bytes 11264-11775), past the end of the file at 6656 bytes")},
      {"stream data cut short", [](TTestContainer& c) { c.bytes.resize(c.bytes.size() - 100); }, "Workbook",
       CutShort("the FAT needs sector 21 (bytes 11264-11775), past the end of the file at 11676 bytes")},
      {"mini chain loops", [](TTestContainer& c) { c.Put32(c.SectorOffset(c.miniFatSector) + 4 * 3, 1); }, "Small",
       kInvalid},
      {"mini chain leaves the mini FAT",
       [](TTestContainer& c) { c.Put32(c.SectorOffset(c.miniFatSector) + 4 * 2, 0x10000); }, "Small", kInvalid},
      {"mini stream chain leaves the FAT", [](TTestContainer& c) { c.SetEntry32(0, 116, 0x00FFFFFF); }, "Small",
       kInvalid},
      {"directory chain loops", [](TTestContainer& c) { c.SetFat(c.directorySector, c.directorySector); }, "Missing",
       kInvalid},
      {"directory chain leaves the FAT", [](TTestContainer& c) { c.SetFat(c.directorySector, 0x00FFFFFF); }, "Missing",
       kInvalid},
      {"directory sector beyond the FAT", [](TTestContainer& c) { c.Put32(48, 0x00FFFFFF); }, "Workbook",
       CutShort("the directory needs sector 16777215 (bytes 8589934592-8589935103), past the end of the file at "
                "11776 bytes")},
      // Some writers count a mini FAT sector they never wrote; the chain holds the table.
      {"mini FAT count above its chain", [](TTestContainer& c) { c.Put32(64, 3); }, "Workbook", ""},
      {"mini FAT chain loops",
       [](TTestContainer& c) {
         // A count of 1000 cannot stop the walk before it returns to the sector it came from, so
         // the loop itself has to be noticed.
         c.Put32(64, 1000);
         c.SetFat(c.miniFatSector, c.miniFatSector);
       },
       "Workbook", kInvalid},
      {"DIFAT count without a chain", [](TTestContainer& c) { c.Put32(72, 2); }, "Workbook", kInvalid},
      {"DIFAT chain loops",
       [](TTestContainer& c) {
         c.Put32(68, 30);
         // A walk bounded by this count alone would go round over four billion times.
         c.Put32(72, 0xFFFFFFF0);
         // Grows the file from 11776 to 16384 bytes so that sector 30 lies inside it and the loop
         // is met, not a missing sector. This has to come before the next line, which writes at
         // byte 16380.
         c.bytes.resize(c.SectorOffset(31), 0xFF);
         // The last four bytes of a DIFAT sector, after 127 entries, link to the next one; here
         // the sector names itself.
         c.Put32(c.SectorOffset(30) + 508, 30);
       },
       "Workbook", kInvalid},
      {"FAT sector listed twice", [](TTestContainer& c) { c.Put32(80, c.Get32(76)); }, "Workbook", kInvalid},
      {"FAT sector beyond the file", [](TTestContainer& c) { c.Put32(80, 5000); }, "Workbook",
       CutShort("the FAT needs sector 5000 (bytes 2560512-2561023), past the end of the file at 11776 bytes")},
      {"sector size not of the format", [](TTestContainer& c) { c.bytes[30] = 20; }, "Workbook", kInvalid},
      {"mini sector larger than a sector", [](TTestContainer& c) { c.bytes[32] = 10; }, "Workbook", kInvalid},
      {"cutoff not of the format", [](TTestContainer& c) { c.Put32(56, 0x7FFFFFFF); }, "Workbook", kInvalid},
      {"wrong signature", [](TTestContainer& c) { c.bytes[3] ^= 1; }, "Workbook",
       Invalid("not a compound file (no compound file signature)")},
      {"a bare BIFF4 stream", [](TTestContainer& c) { c.bytes = {0x09, 0x04, 0x06, 0x00, 0x00, 0x00}; }, "Workbook",
       Invalid("an Excel 2.x-4.0 workbook (a BIFF4 stream, not a compound file)")},
      {"fewer than 76 bytes", [](TTestContainer& c) { c.bytes.resize(75); }, "Workbook",
       Invalid("shorter than a compound file header (75 bytes)")},
      {"stream absent", [](TTestContainer&) {}, "Book", Invalid("no \"Book\" stream")},
  };
  return cases;
}

// Opening the container, finding the stream and reading it all run inside one FailureOf, so a case
// passes whichever of these steps raises the message.
TEST(Ole2BadInput, EachBreakFailsWithItsMessage) {
  for (const auto& test : Cases()) {
    // Built anew each time, so that the damage of one case never reaches the next.
    TTestContainer c = Sample();
    test.breakIt(c);
    std::u16string name(test.stream, test.stream + std::strlen(test.stream));
    std::string failure = FailureOf([&] {
      TMemoryStream source(c.bytes);
      TOle2File file(source);
      file.OpenNamedStream(name);
      // Sized from the stream so that one read asks for all of it and has to follow the chain to
      // its end.
      TBytes data(file.StreamSize());
      file.ReadStreamBytes(data.data(), data.size());
    });
    EXPECT_EQ(failure, test.message) << test.what;
  }
}

// The copy walks the chains again on its own; a broken chain there fails too.
TEST(Ole2BadInput, CopyFailsOnBrokenChains) {
  // No message per case: each must give kInvalid.
  const std::pair<const char*, std::function<void(TTestContainer&)>> cases[] = {
      {"copied stream chain loops", [](TTestContainer& c) { c.SetFat(5, 2); }},
      {"copied stream chain leaves the FAT", [](TTestContainer& c) { c.SetFat(5, 0x00FFFFF0); }},
      {"mini stream chain loops",
       [](TTestContainer& c) {
         // 100000 bytes need 196 sectors, so the walk cannot stop after the one sector that
         // Small's five 64-byte mini sectors fill, and it meets the loop set next.
         c.SetEntry32(0, 120, 100000);
         c.SetFat(c.miniStreamStart, c.miniStreamStart);
       }},
      {"mini FAT chain loops", [](TTestContainer& c) { c.SetFat(c.miniFatSector, c.miniFatSector); }},
      {"directory chain loops", [](TTestContainer& c) { c.SetFat(c.directorySector, c.directorySector); }},
  };
  for (const auto& [what, breakIt] : cases) {
    // The damaged chains must belong to what is copied, so Big takes sectors 0-17 and Workbook,
    // the stream being replaced, is left empty.
    TTestContainer c = BuildContainer({{u"Big", Pattern(9000, 1)}, {u"Small", Pattern(300, 2)}, {u"Workbook", {}}});
    breakIt(c);
    std::string failure = FailureOf([&] {
      TMemoryStream source(c.bytes), output;
      TOle2File file(source);
      // No stream is opened or read beforehand, so a broken stream chain is not first met by a
      // read as in the test above.
      file.StartRewrite(output, u"Workbook");
      file.Close();
    });
    EXPECT_EQ(failure, kInvalid) << what;
  }
}

}  // namespace
}  // namespace nuv2xls::test
