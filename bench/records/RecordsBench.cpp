// Shared strings and cell assignment at report sizes. Prints figures; run
// build-bench/bin/bench_records.
#include "xls/records/Cells.h"
#include "xls/records/RecordStream.h"
#include "xls/records/SharedStrings.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

using namespace nuv2xls;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point since) { return std::chrono::duration<double>(TClock::now() - since).count(); }

// Counts bytes without keeping them.
class TCountingOutput : public TRecordOutput {
 public:
  // The position is the number of bytes so far, so a writer that asks for it gets the answer of a
  // real stream that began at 0.
  void WriteBytes(const void*, size_t count) override { Written += count; }
  uint64_t StreamPosition() const override { return Written; }
  uint64_t Written = 0;
};

// The texts alternate between Latin for even i and Cyrillic for odd i. 1000003 is prime and does
// not divide 7919, so the numbers at the end differ for every i below it: i = 200 gives 1583800 %
// 1000003 = 583797.
std::vector<std::u16string> DistinctStrings(size_t count) {
  std::vector<std::u16string> texts;
  texts.reserve(count);
  const std::u16string cyrillic = u"Телеизмерение давления на КС-";
  const std::u16string latin = u"Pressure of compressor station ";
  for (size_t i = 0; i < count; ++i) {
    std::u16string text = (i % 2 ? cyrillic : latin);
    for (char c : std::to_string(i * 7919 % 1000003)) text.push_back(static_cast<char16_t>(c));
    texts.push_back(std::move(text));
  }
  return texts;
}

// The texts are made before the clock starts. As they are all distinct, each AddString meets a new
// string and none is a repeat.
void BenchStrings(size_t count) {
  const auto texts = DistinctStrings(count);
  auto start = TClock::now();
  TSST table;
  for (const auto& text : texts) table.AddString(text);
  const double add = Seconds(start);

  start = TClock::now();
  // The size is worked out before writing and later compared with the bytes that really reached
  // the output; a difference prints MISMATCH.
  const int64_t size = table.StoredSize();
  const double sizing = Seconds(start);
  start = TClock::now();
  TCountingOutput out;
  table.WriteTo(out);
  const double write = Seconds(start);

  start = TClock::now();
  // The same strings go into a standard hash set as a yardstick for the cost of AddString.
  std::unordered_set<std::u16string> set;
  for (const auto& text : texts) set.insert(text);
  const double hashed = Seconds(start);

  std::printf("AddString x %zu (half Cyrillic): %.1f ns/string; unordered_set<u16string> insert: %.1f ns/string\n",
              count, add * 1e9 / count, hashed * 1e9 / count);
  std::printf("  SST size pass %.1f ms, write %.1f ms (%llu bytes, %s)\n", sizing * 1e3, write * 1e3,
              static_cast<unsigned long long>(out.Written), size == int64_t(out.Written) ? "size = bytes" : "MISMATCH");
}

// Fills one sheet of numbers, then sizes and writes it. The order of filling is the point of the
// comparison: row by row appends at the end of the current row, while column by column comes back
// to every row for each new column.
void BenchCells(int rows, int columns, bool columnByColumn) {
  TSST table;
  TCells cells(&table, nullptr);
  const auto start = TClock::now();
  TXlsCellValue value;
  const auto put = [&](int r, int c) {
    // Every third column gets an extra 0.001, so the numbers vary in form: row 3 holds 4000.75 in
    // column 4 but 3000.751 in column 3.
    value.Value = TVariant::FromDouble(r * 0.25 + c * 1000.0 + (c % 3 == 0 ? 0.001 : 0));
    cells.CellRows.AssignCellValue(r, c, value, {}, false);
  };
  if (columnByColumn) {
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r) put(r, c);
  } else {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) put(r, c);
  }
  const double assign = Seconds(start);
  auto t = TClock::now();
  // The row records are put in place before the size is taken, and the time for that counts
  // towards the size figure.
  cells.EnsureRowRecords();
  const int64_t size = cells.StoredSizeForSave(false);
  const double sizing = Seconds(t);
  t = TClock::now();
  TCountingOutput out;
  cells.WriteTo(out);
  const double write = Seconds(t);
  const double n = double(rows) * columns;
  std::printf(
      "%s %d x %d = %.0f cells: assign %.1f ns/cell, size %.1f ns/cell, write %.1f ns/cell, total %.2f s "
      "(%llu bytes, %s)\n",
      columnByColumn ? "column by column" : "row by row      ", rows, columns, n, assign * 1e9 / n, sizing * 1e9 / n,
      write * 1e9 / n, assign + sizing + write, static_cast<unsigned long long>(out.Written),
      size == int64_t(out.Written) ? "size = bytes" : "MISMATCH");
}

}  // namespace

int main() {
  BenchStrings(50000);
  BenchStrings(200000);
  for (bool byColumn : {false, true}) {
    BenchCells(1000, 250, byColumn);  // 250,000 cells
    BenchCells(4000, 250, byColumn);  // 1,000,000 cells
    BenchCells(65536, 16, byColumn);  // long series in few columns
  }
  return 0;
}
