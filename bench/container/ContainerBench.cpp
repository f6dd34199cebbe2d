// Reads and rewrites a container whose workbook stream is 8.5 MB, next to a
// plain copy of the same file, and prints the times and the peak memory.
//   bench_container [FOLDER]   (files are made in FOLDER, default /tmp)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xls/ByteStream.h"
#include "xls/Ole2File.h"

using namespace nuv2xls;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kStreamSize = 8'500'000;
constexpr std::size_t kPiece = 124;  // a typical record: 4-byte header and 120-byte body

// A container of a root entry and an empty Workbook stream: header, one
// directory sector (0) and one FAT sector (1).
std::vector<std::uint8_t> EmptyContainer() {
  std::vector<std::uint8_t> bytes(512 * 3, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, bytes.begin());
  bytes[24] = 0x3E, bytes[26] = 3, bytes[28] = 0xFE, bytes[29] = 0xFF, bytes[30] = 9, bytes[32] = 6;
  put32(44, 1), put32(48, 0), put32(56, 4096), put32(60, 0xFFFFFFFE), put32(68, 0xFFFFFFFE);
  for (int i = 0; i < 109; ++i) put32(76 + 4 * i, i == 0 ? 1 : 0xFFFFFFFF);
  auto entry = [&](std::size_t index, const char* name, std::uint8_t type, std::uint32_t child) {
    std::size_t at = 512 + 128 * index, n = 0;
    for (; name[n]; ++n) bytes[at + 2 * n] = static_cast<std::uint8_t>(name[n]);
    bytes[at + 64] = static_cast<std::uint8_t>(2 * n + 2);
    bytes[at + 66] = type;
    bytes[at + 67] = 1;
    put32(at + 68, 0xFFFFFFFF), put32(at + 72, 0xFFFFFFFF), put32(at + 76, child);
    put32(at + 116, 0xFFFFFFFE), put32(at + 120, 0);
  };
  entry(0, "Root Entry", 5, 1);
  entry(1, "Workbook", 2, 0xFFFFFFFF);
  for (std::size_t i = 2; i < 4; ++i)
    put32(512 + 128 * i + 68, 0xFFFFFFFF), put32(512 + 128 * i + 72, 0xFFFFFFFF), put32(512 + 128 * i + 76, 0xFFFFFFFF);
  for (int i = 0; i < 128; ++i) put32(1024 + 4 * i, 0xFFFFFFFF);
  put32(1024, 0xFFFFFFFE), put32(1028, 0xFFFFFFFD);
  return bytes;
}

// The load and save of one report: read the stream piece by piece, copy the
// container, write the stream back piece by piece.
void ReadAndRewrite(const std::string& in, const std::string& out, std::vector<std::uint8_t>& data) {
  std::filesystem::remove(out);  // a report save deletes the old file first
  TFileStream source(in, TFileStream::TMode::Read);
  TOle2File file(source);
  file.OpenNamedStream(kWorkbookStreamName);
  data.resize(file.StreamSize());
  for (std::size_t at = 0; at < data.size(); at += kPiece)
    file.ReadStreamBytes(data.data() + at, std::min(kPiece, data.size() - at));
  TFileStream target(out, TFileStream::TMode::Create);
  file.StartRewrite(target, kWorkbookStreamName);
  for (std::size_t at = 0; at < data.size(); at += kPiece)
    file.WriteBytes(data.data() + at, std::min(kPiece, data.size() - at));
  file.Close();
  target.Flush();
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <typename F>
double Time(F&& f) {
  auto t0 = Clock::now();
  f();
  return Millis(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  const std::string input = dir + "/bench_container_in.xls", output = dir + "/bench_container_out.xls",
                    copied = dir + "/bench_container_cp.xls";
  std::vector<std::uint8_t> data(kStreamSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  {
    TMemoryStream empty(EmptyContainer());
    TFileStream target(input, TFileStream::TMode::Create);
    TOle2File file(empty);
    file.StartRewrite(target, kWorkbookStreamName);
    file.WriteBytes(data.data(), data.size());
    file.Close();
    target.Flush();
  }
  const auto fileSize = std::filesystem::file_size(input);
  const int runs = 15;  // best of many: the figures are for a quiet machine
  const std::string cp = "cp '" + input + "' '" + copied + "'";
  std::vector<std::uint8_t> read;
  // The measures run in turns, so that a busy moment of the machine does not
  // favour one of them; each figure is the best of its runs.
  double cpMs = 1e300, copyFileMs = 1e300, stdioMs = 1e300, readMs = 1e300, engineMs = 1e300;
  for (int round = 0; round < runs; ++round) {
    // Every measure writes a new file, as a report save does.
    std::filesystem::remove(copied);
    cpMs = std::min(cpMs, Time([&] {
                      if (std::system(cp.c_str()) != 0) std::exit(1);
                    }));
    std::filesystem::remove(copied);
    copyFileMs = std::min(
        copyFileMs,
        Time([&] { std::filesystem::copy_file(input, copied, std::filesystem::copy_options::overwrite_existing); }));
    // A userland copy through the C library in the same pieces, for scale.
    std::filesystem::remove(copied);
    stdioMs = std::min(stdioMs, Time([&] {
                         std::FILE* in = std::fopen(input.c_str(), "rb");
                         std::FILE* out = std::fopen(copied.c_str(), "wb");
                         std::vector<std::uint8_t> piece(kPiece);
                         for (std::size_t n; (n = std::fread(piece.data(), 1, kPiece, in)) > 0;)
                           std::fwrite(piece.data(), 1, n, out);
                         std::fclose(in);
                         std::fclose(out);
                       }));
    readMs = std::min(readMs, Time([&] {
                        TFileStream source(input, TFileStream::TMode::Read);
                        TOle2File file(source);
                        file.OpenNamedStream(kWorkbookStreamName);
                        std::vector<std::uint8_t> piece(kPiece);
                        for (std::size_t at = 0; at < file.StreamSize(); at += kPiece)
                          file.ReadStreamBytes(piece.data(), std::min<std::size_t>(kPiece, file.StreamSize() - at));
                      }));
    engineMs = std::min(engineMs, Time([&] { ReadAndRewrite(input, output, read); }));
  }
  if (read != data) {
    std::fprintf(stderr, "stream read back differs\n");
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("file %llu bytes, workbook stream %zu bytes, best of %d runs\n",
              static_cast<unsigned long long>(fileSize), data.size(), runs);
  std::printf("cp (process):              %8.2f ms\n", cpMs);
  std::printf("copy_file (in process):    %8.2f ms\n", copyFileMs);
  std::printf("stdio read/write (%zu-byte pieces): %8.2f ms\n", kPiece, stdioMs);
  std::printf("read + rewrite (%zu-byte pieces): %8.2f ms  (%.2fx cp)\n", kPiece, engineMs, engineMs / cpMs);
  std::printf("  of which reading:        %8.2f ms\n", readMs);
  std::printf("peak memory (ru_maxrss):   %8ld KiB (the stream held twice: %zu KiB)\n", usage.ru_maxrss,
              2 * data.size() / 1024);
  std::filesystem::remove(input), std::filesystem::remove(output), std::filesystem::remove(copied);
  return 0;
}
