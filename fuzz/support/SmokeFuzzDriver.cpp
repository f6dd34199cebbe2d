// A main for the fuzz targets in the ordinary test build (no libFuzzer): runs
// every seed, then mutates seeds at random for a few seconds. A crash or a
// sanitizer report fails the test; the input that caused it is written out
// first, so that it can be replayed (`fuzz_x_smoke FILE`) or added to the seeds.
//   fuzz_x_smoke [--seconds N] [--max-len N] [--seed N] [--crash-file F] DIR|FILE...
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

namespace {

// The input being run, kept where the death callback can reach it.
std::vector<std::uint8_t> current;
std::string crashFile = "smoke-crash.bin";

void WriteCurrent() {
  if (FILE* f = std::fopen(crashFile.c_str(), "wb")) {
    if (!current.empty()) std::fwrite(current.data(), 1, current.size(), f);
    std::fclose(f);
    std::fprintf(stderr, "smoke fuzz: the failing input is in %s\n", crashFile.c_str());
  }
}

// A target's own abort() (a check of ours that failed) bypasses the
// sanitizer's callback.
void OnAbort(int) {
  WriteCurrent();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void Run(const std::vector<std::uint8_t>& input) {
  current = input;
  LLVMFuzzerTestOneInput(current.data(), current.size());
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One to four edits of the kinds that find most faults in binary readers:
// bit flips, boundary values, inserted, erased and repeated runs, splices.
void Mutate(std::vector<std::uint8_t>& data, const std::vector<std::vector<std::uint8_t>>& seeds,
            std::mt19937_64& random, size_t maxLength) {
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); };
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    switch (random() % 7) {
      case 0:
        if (!data.empty()) data[pick(data.size())] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1: {
        static const std::uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
        if (!data.empty()) data[pick(data.size())] = values[random() % std::size(values)];
        break;
      }
      case 2: {
        const size_t at = pick(data.size() + 1), n = 1 + pick(16);
        for (size_t i = 0; i < n; ++i)
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
        break;
      }
      case 3:
        if (!data.empty()) {
          const size_t at = pick(data.size()), n = 1 + pick(std::min<size_t>(data.size() - at, 64));
          data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:
        if (data.size() >= 2) {  // a 16-bit field set to an extreme
          const size_t at = pick(data.size() - 1);
          const std::uint16_t v = random() % 2 ? 0xFFFF : static_cast<std::uint16_t>(random() % 0x2100);
          data[at] = static_cast<std::uint8_t>(v);
          data[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
      case 5:
        if (!data.empty()) {
          const size_t at = pick(data.size()), n = 1 + pick(std::min<size_t>(data.size() - at, 256));
          std::vector<std::uint8_t> run(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(at + n));
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), run.begin(), run.end());
        }
        break;
      default: {
        const auto& other = seeds[pick(seeds.size())];
        if (!other.empty()) {
          const size_t from = pick(other.size());
          data.resize(pick(data.size() + 1));
          data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        }
        break;
      }
    }
  }
  if (data.size() > maxLength) data.resize(maxLength);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  size_t maxLength = 1 << 16;
  std::uint64_t seed = 1;
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue)
      seconds = std::atof(argv[++i]);
    else if (arg == "--max-len" && hasValue)
      maxLength = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--seed" && hasValue)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--crash-file" && hasValue)
      crashFile = argv[++i];
    else if (arg.rfind("--", 0) == 0) {
      std::cerr << "unknown option " << arg << "\n";
      return 2;
    } else
      inputs.emplace_back(arg);
  }
  __sanitizer_set_death_callback(WriteCurrent);
  std::signal(SIGABRT, OnAbort);

  std::vector<std::vector<std::uint8_t>> seeds;
  for (const auto& input : inputs) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(input))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) seeds.push_back(ReadFile(f));
    } else if (std::filesystem::is_regular_file(input, ec)) {
      seeds.push_back(ReadFile(input));
    } else {
      std::cerr << "no such seed file or folder: " << input << "\n";
      return 2;
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& s : seeds) Run(s);

  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = seeds.size();
  while (std::chrono::steady_clock::now() < end) {
    std::vector<std::uint8_t> data = seeds[random() % seeds.size()];
    Mutate(data, seeds, random, maxLength);
    Run(data);
    ++runs;
  }
  std::cout << runs << " inputs run, " << seeds.size() << " seeds, no failure\n";
  return 0;
}
