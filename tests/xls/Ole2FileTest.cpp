// The container's read and write paths on containers built in the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "ContainerTestUtil.h"
#include "TestContainer.h"
#include "xls/ByteStream.h"
#include "xls/Ole2File.h"

namespace nuv2xls::test {
namespace {

constexpr char kInvalid[] = "Error reading Excel records. File invalid";

TTestContainer Sample(std::size_t workbookSize, unsigned shift = 9, std::uint32_t extraFat = 0) {
  return BuildContainer({{u"Workbook", Pattern(workbookSize, 1)},
                         {u"\x05SummaryInformation", Pattern(200, 2)},
                         {u"Other", Pattern(5000, 3)}},
                        shift, extraFat);
}

TEST(Ole2File, ReadsToTheEndAndRefusesOneBytePast) {
  for (std::size_t size : {100u, 4095u, 4096u, 10000u}) {
    auto c = Sample(size);
    TMemoryStream source(c.bytes);
    TOle2File file(source);
    file.OpenNamedStream(u"Workbook");
    ASSERT_EQ(file.StreamSize(), size);
    TBytes data(size - 7);
    file.ReadStreamBytes(data.data(), data.size());
    EXPECT_FALSE(file.AtEnd(3));
    TBytes tail(7);
    file.ReadStreamBytes(tail.data(), tail.size());
    data.insert(data.end(), tail.begin(), tail.end());
    EXPECT_EQ(data, Pattern(size, 1)) << size;
    EXPECT_TRUE(file.AtEnd(0));
    EXPECT_EQ(FailureOf([&] { file.ReadStreamBytes(tail.data(), 1); }),
              "End of stream reached with 1 bytes left to read");
  }
}

// Runs of sectors that follow one another in the file are read in one
// piece: a chain that jumps back and forth reads the same bytes, whole and in
// pieces that start and end inside sectors.
TEST(Ole2File, ReadsStreamsWhoseSectorsAreOutOfOrder) {
  const std::size_t size = 9 * 512 + 100;
  auto c = Sample(size);
  const std::uint32_t first = c.streamStarts[0];
  const std::vector<std::uint32_t> order = {0, 1, 5, 3, 4, 2, 6, 8, 7, 9};  // where each piece lies, from first
  const TBytes data = Pattern(size, 1);
  for (std::size_t piece = 0; piece < order.size(); ++piece) {
    const std::uint64_t at = c.SectorOffset(first + order[piece]);
    const std::size_t n = std::min<std::size_t>(512, size - piece * 512);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(piece * 512), n,
                c.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    c.SetFat(first + order[piece], piece + 1 < order.size() ? first + order[piece + 1] : 0xFFFFFFFEu);
  }
  for (const std::size_t step : {size, std::size_t{700}, std::size_t{512}, std::size_t{1500}}) {
    TMemoryStream source(c.bytes);
    TOle2File file(source);
    file.OpenNamedStream(u"Workbook");
    TBytes read(size);
    for (std::size_t at = 0; at < size; at += step) file.ReadStreamBytes(read.data() + at, std::min(step, size - at));
    EXPECT_EQ(read, data) << "read " << step << " bytes at a time";
  }
}

TEST(Ole2File, AtEndAsksForFewerThanFourBytes) {
  auto c = Sample(5000);
  TMemoryStream source(c.bytes);
  TOle2File file(source);
  file.OpenNamedStream(u"Workbook");
  TBytes data(4996);
  file.ReadStreamBytes(data.data(), data.size());
  EXPECT_FALSE(file.AtEnd(3));  // four bytes remain
  file.ReadStreamBytes(data.data(), 1);
  EXPECT_TRUE(file.AtEnd(3));
}

// Compound file names compare without regard to letter case.
TEST(Ole2File, StreamNamesMatchWithoutRegardToCase) {
  auto c = Sample(5000);
  TMemoryStream source(c.bytes);
  TOle2File file(source, "sample.xls");
  file.OpenNamedStream(u"WORKBOOK");
  EXPECT_EQ(file.StreamSize(), 5000u);
  EXPECT_EQ(FailureOf([&] { file.OpenNamedStream(u"Book"); }),
            "The file \"sample.xls\" is invalid: no \"Book\" stream");
  file.OpenNamedStream(u"other");
  EXPECT_EQ(file.StreamSize(), 5000u);
}

// Payload sizes against the size recorded and the bytes the copy holds.
TEST(Ole2File, RewritePadsShortStreamsToTheCutoff) {
  struct TCase {
    std::size_t payload, recorded;
  } cases[] = {{0, 4096}, {100, 4096}, {4095, 4096}, {4096, 4096}, {4097, 4097}, {5120, 5120}, {70000, 70000}};
  for (const auto& [payload, recorded] : cases) {
    for (std::size_t source : {100u, 9000u}) {  // the template's workbook in the mini stream or not
      auto c = Sample(source);
      TBytes data = Pattern(payload, 9);
      TBytes copy = RewriteWorkbook(c.bytes, data);
      TBytes back = ReadWorkbook(copy);
      data.resize(recorded, 0);
      EXPECT_EQ(back, data) << payload << " from " << source;
      EXPECT_EQ(copy.size() % 512, 0u);
      // Every other stream is kept byte for byte.
      TMemoryStream in(copy);
      TOle2File file(in);
      file.OpenNamedStream(u"Other");
      TBytes other(5000);
      file.ReadStreamBytes(other.data(), other.size());
      EXPECT_EQ(other, Pattern(5000, 3));
      file.OpenNamedStream(u"\x05SummaryInformation");
      TBytes summary(200);
      file.ReadStreamBytes(summary.data(), summary.size());
      EXPECT_EQ(summary, Pattern(200, 2));
    }
  }
}

TEST(Ole2File, RewriteKeepsTheHeaderBut44_48_60_68_72) {
  auto c = Sample(9000);
  TBytes copy = RewriteWorkbook(c.bytes, Pattern(20000, 4));
  for (std::size_t i = 0; i < 76; ++i) {
    bool rewritten = (i >= 44 && i < 52) || (i >= 60 && i < 64) || (i >= 68 && i < 76);
    if (!rewritten) {
      EXPECT_EQ(copy[i], c.bytes[i]) << "header byte " << i;
    }
  }
}

// The layout of the copy: copied streams and directory, mini FAT, the stream,
// a free sector, then the FAT.
TEST(Ole2File, RewriteLaysOutTheStreamAfterTheCopiedSectors) {
  auto c = Sample(9000);
  TBytes copy = RewriteWorkbook(c.bytes, Pattern(1024, 4));
  TTestContainer out;
  out.bytes = copy;
  const std::uint32_t fatStart = out.Get32(76);
  ASSERT_EQ(out.Get32(44), 1u);
  // Other (10 sectors), the mini stream (1), the directory (1), the mini FAT (1).
  const std::uint32_t n = 13;
  const std::uint64_t fat = out.SectorOffset(fatStart);
  EXPECT_EQ(out.Get32(48), 11u);
  EXPECT_EQ(out.Get32(60), 12u);
  EXPECT_EQ(fatStart, n + 8 + 1);  // 4096 bytes = 8 sectors, then the free one
  for (std::uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(out.Get32(fat + 4 * (n + i)), i + 1 < 8 ? n + i + 1 : 0xFFFFFFFEu) << i;
  EXPECT_EQ(out.Get32(fat + 4 * (n + 8)), 0xFFFFFFFFu);
  EXPECT_EQ(out.Get32(fat + 4 * (n + 9)), 0xFFFFFFFDu);
}

TEST(Ole2File, ContainersNeedNotStartAtTheStreamStart) {
  auto c = Sample(6000);
  TBytes prefixed(300 + c.bytes.size(), 0xAB);
  std::copy(c.bytes.begin(), c.bytes.end(), prefixed.begin() + 300);
  TMemoryStream source(prefixed);
  source.Seek(300);
  TMemoryStream output;
  output.Write("xyz", 3);
  TBytes data = Pattern(8000, 5);
  {
    TOle2File file(source);
    file.OpenNamedStream(u"Workbook");
    TBytes read(6000);
    file.ReadStreamBytes(read.data(), read.size());
    EXPECT_EQ(read, Pattern(6000, 1));
    file.StartRewrite(output, u"Workbook");
    file.WriteBytes(data.data(), data.size());
    EXPECT_EQ(file.StreamPosition(), 8000u);
  }
  TBytes out = output.TakeBytes();
  EXPECT_EQ(ReadWorkbook(TBytes(out.begin() + 3, out.end())), data);
}

TEST(Ole2File, StateRulesOfReadingAndWriting) {
  auto c = Sample(5000);
  TMemoryStream source(c.bytes);
  TMemoryStream output;
  TOle2File file(source);
  std::uint8_t byte = 0;
  file.WriteBytes(&byte, 1);  // no stream open: nothing happens
  file.OpenNamedStream(u"Workbook");
  EXPECT_EQ(FailureOf([&] { file.WriteBytes(&byte, 1); }), "Invalid OLE Stream operation on stream: \"\"");
  EXPECT_EQ(FailureOf([&] { file.WriteWord(1); }), "Invalid OLE Stream operation on stream: \"\"");
  TMemoryStream other(c.bytes);
  EXPECT_EQ(FailureOf([&] { TOle2File(other).StartRewrite(output, u"Missing"); }),
            "Invalid OLE Stream operation on stream: \"\"");
  output = TMemoryStream();
  file.StartRewrite(output, u"Workbook");
  EXPECT_EQ(FailureOf([&] { file.OpenNamedStream(u"Workbook"); }),
            "Invalid OLE Stream operation on stream: \"Workbook\"");
  EXPECT_EQ(FailureOf([&] { file.ReadStreamBytes(&byte, 1); }), "Invalid OLE Stream operation on stream: \"\"");
  EXPECT_EQ(FailureOf([&] { file.AtEnd(3); }), "Invalid OLE Stream operation on stream: \"\"");
  EXPECT_EQ(FailureOf([&] { file.StartRewrite(output, u"Workbook"); }), "Invalid OLE Stream operation on stream: \"\"");
  file.WriteWord(0x1234);
  EXPECT_EQ(file.StreamPosition(), 2u);
  file.Close();
  TBytes back = ReadWorkbook(output.Bytes());
  EXPECT_EQ(back[0], 0x34);
  EXPECT_EQ(back[1], 0x12);
}

// A source with more than 109 FAT sectors reads through its DIFAT.
TEST(Ole2File, ReadsFatSectorsListedInTheDifat) {
  for (std::uint32_t extra : {120u, 109u + 127u, 400u}) {
    auto c = Sample(9000, 9, extra);
    ASSERT_GT(c.Get32(72), 0u);
    EXPECT_EQ(ReadWorkbook(c.bytes), Pattern(9000, 1));
  }
}

// Outputs of more than 109 FAT sectors: one that leaves the last DIFAT sector
// part-filled, and one whose F − 109 is an exact multiple of 127. The copies
// are read back here and by olefile.
TEST(Ole2File, WritesADifatForLargeStreams) {
  auto c = Sample(100);
  // N = 13 copied sectors (see the layout test); F = 236 and D = 1 need
  // 29843..29970 stream sectors; F = 120 needs about 15200.
  struct TCase {
    std::size_t sectors;
    std::uint32_t fat, difat;
  } cases[] = {{15200, 120, 1}, {29900, 236, 1}};
  const std::string dir = TempFolder("difat");
  for (const auto& [sectors, fat, difat] : cases) {
    TBytes data = Pattern(sectors * 512 - 5, 6);
    TBytes copy = RewriteWorkbook(c.bytes, data);
    TTestContainer out;
    out.bytes = copy;
    EXPECT_EQ(out.Get32(44), fat);
    EXPECT_EQ(out.Get32(72), difat);
    EXPECT_EQ(ReadWorkbook(copy), data);
    if (fat == 236) {  // the last DIFAT sector is full
      std::uint64_t difatAt = out.SectorOffset(out.Get32(68));
      EXPECT_NE(out.Get32(difatAt + 4 * 126), 0xFFFFFFFFu);
      EXPECT_EQ(out.Get32(difatAt + 508), 0xFFFFFFFFu);
    }
    WriteFile(dir + "/workbook.bin", data);
    WriteFile(dir + "/copy.xls", copy);
    std::string output;
    EXPECT_EQ(RunPythonCheck({dir + "/copy.xls", dir + "/workbook.bin"}, output), 0) << output;
  }
  std::filesystem::remove_all(dir);
}

// Containers with 4096-byte sectors read and copy, and olefile reads the copy.
TEST(Ole2File, ReadsAndCopiesVersion4Containers) {
  auto c = Sample(10000, 12);
  EXPECT_EQ(ReadWorkbook(c.bytes), Pattern(10000, 1));
  TBytes data = Pattern(30000, 7);
  TBytes copy = RewriteWorkbook(c.bytes, data);
  EXPECT_EQ(copy.size() % 4096, 0u);
  EXPECT_EQ(ReadWorkbook(copy), data);
  const std::string dir = TempFolder("v4");
  WriteFile(dir + "/workbook.bin", data);
  WriteFile(dir + "/copy.xls", copy);
  std::string output;
  EXPECT_EQ(RunPythonCheck({dir + "/copy.xls", dir + "/workbook.bin"}, output), 0) << output;
  std::filesystem::remove_all(dir);
}

// A copy written to a file: the free sector after the stream is a hole of zeros.
TEST(Ole2File, RewritesIntoAFile) {
  auto c = Sample(5000);
  const std::string dir = TempFolder("file");
  TBytes data = Pattern(700, 8);
  {
    TMemoryStream source(c.bytes);
    TFileStream target(dir + "/out.xls", TFileStream::TMode::Create);
    TOle2File file(source);
    file.StartRewrite(target, u"Workbook");
    file.WriteBytes(data.data(), data.size());
    file.Close();
    target.Flush();
  }
  TFileStream in(dir + "/out.xls", TFileStream::TMode::Read);
  TOle2File file(in);
  file.OpenNamedStream(u"Workbook");
  TBytes back(4096);
  file.ReadStreamBytes(back.data(), back.size());
  data.resize(4096, 0);
  EXPECT_EQ(back, data);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nuv2xls::test
