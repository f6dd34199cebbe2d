/*
 * Builds raw records, passes bytes through the record reader and writer, and fetches the workbook
 * streams of fixture files. Extraction is left to a Python script that puts each stream in a
 * temporary folder and prints where it is; the results are loaded into memory and the folder is
 * removed. The streams of the whole folder and those requested by name are cached separately for
 * the life of the process, while a direct extraction runs the script on each call.
 */
#include "RecordTestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace nuv2xls::test {

// The header is the identifier and the body length, both low byte first: identifier 0x0809 with
// the body 00 06 10 00 gives 09 08 04 00 00 06 10 00. The length has 16 bits, so a body may hold
// at most 65535 bytes.
TBytes Rec(uint16_t id, const TBytes& body) {
  TBytes out;
  PutWord(out, id);
  PutWord(out, static_cast<uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

void PutWord(TBytes& bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

void PutDWord(TBytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

void ReadAllRecords(const TBytes& stream, TBaseRecordList& records) {
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  // Reading stays one header ahead: each record is read with the header already held, which is
  // then replaced by the following one, so the loop tests a record before reading its body.
  ReadLookAheadHeader(input, header);
  while (!header.AtStreamEnd && header.Id != 0) records.Add(ReadNextRecord(input, header));
}

TBytes WriteRecords(TBaseRecordList& records) {
  TMemoryRecordOutput output;
  records.WriteTo(output);
  return output.Bytes;
}

namespace {

// Runs the extraction script over a folder or a single file.
std::vector<TFixtureStream> Extract(const std::string& source) {
  namespace fs = std::filesystem;
  // The counter separates calls within one process, and the process id separates test processes
  // running at the same time.
  static int run = 0;
  const fs::path folder =
      fs::temp_directory_path() / ("nuv2xls-records-" + std::to_string(::getpid()) + "-" + std::to_string(run++));
  fs::create_directories(folder);
  const std::string script = std::string(NUV2XLS_SOURCE_DIR) + "/tests/xls/records/extract_workbooks.py";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + source + "' '" + folder.string() + "'";
  std::vector<TFixtureStream> streams;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string listing;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, got);
  // The output is drained before closing, so the script cannot block on a full pipe; a nonzero
  // exit status becomes an exception.
  if (::pclose(pipe) != 0) throw std::runtime_error("extracting workbook streams failed: " + command);
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // A listing line is the stream's name, a tab and the path of its extracted file; lines without
    // a tab are skipped.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::ifstream file(line.substr(tab + 1), std::ios::binary);
    TFixtureStream stream{line.substr(0, tab),
                          TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
    streams.push_back(std::move(stream));
  }
  fs::remove_all(folder);
  return streams;
}

}  // namespace

const std::vector<TFixtureStream>& FixtureWorkbookStreams() {
  static const std::vector<TFixtureStream> streams = Extract(NUV2XLS_FIXTURES_DIR);
  return streams;
}

const TFixtureStream& FixtureStream(const std::string& name) {
  // Map entries stay in place when others are added, so references returned earlier remain valid.
  // A failed extraction throws before anything is stored.
  static std::map<std::string, TFixtureStream> cache;
  auto found = cache.find(name);
  if (found == cache.end()) {
    TBytes bytes;
    if (!ExtractWorkbookStream(name, bytes)) throw std::runtime_error("fixture without a workbook stream: " + name);
    found = cache.emplace(name, TFixtureStream{name, std::move(bytes)}).first;
  }
  return found->second;
}

std::vector<std::string> FixtureFileNames() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(NUV2XLS_FIXTURES_DIR))
    if (entry.is_regular_file() && entry.path().extension() == ".xls")
      names.push_back(fs::relative(entry.path(), NUV2XLS_FIXTURES_DIR).string());
  // Directory iteration has no set order; sorting keeps the index in each test's name the same
  // between runs over the same files.
  std::sort(names.begin(), names.end());
  return names;
}

bool RefusedByTheReader(const std::string& name) { return name == "found2/hlinktooltip_after_row.xls"; }

bool ExtractWorkbookStream(const std::string& name, TBytes& bytes) {
  auto streams = Extract(std::string(NUV2XLS_FIXTURES_DIR) + "/" + name);
  // An empty listing leaves the caller's bytes untouched, whereas a failing script throws.
  if (streams.empty()) return false;
  bytes = std::move(streams[0].Bytes);
  return true;
}

// The index keeps names unique when files in different folders share a stem. Index 3 with
// "real/a-b.xls" gives "3_a_b", since other characters than letters and digits become underscores.
std::string FixtureTestName(size_t index, const std::string& name) {
  std::string test = std::to_string(index) + "_";
  for (char c : std::filesystem::path(name).stem().string())
    test.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return test;
}

}  // namespace nuv2xls::test
