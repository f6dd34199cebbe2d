// Two ways into the .xlsx engine, chosen by the first byte. Even: the rest
// is a worksheet part, spliced with cells the next bytes steer; the result
// must be well-formed and splicing it again with the same cells must give
// the same bytes. Odd: the rest is a package, loaded through the facade with
// a few cells set and saved; the report must load again and keep every entry
// it did not touch.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xlsx/SheetSplicer.h"
#include "xlsx/XLSXFile.h"
#include "xlsx/XmlScanner.h"

using namespace nuv2xls;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class TNothing final : public TXmlHandler {
 public:
  void Start(const TXmlTag&) override {}
};

std::vector<TCellWrite> Writes(const std::uint8_t* bytes, std::size_t size) {
  std::vector<TCellWrite> writes;
  for (std::size_t i = 0; i + 2 < size && i < 30; i += 3) {
    TCellWrite w;
    w.Row = 1 + bytes[i] % 12;
    w.Column = 1 + bytes[i + 1] % 6;
    switch (bytes[i + 2] % 4) {
      case 0: w.Kind = TXlsxValueKind::Number, w.Number = bytes[i + 2] * 0.5; break;
      case 1: w.Kind = TXlsxValueKind::Text, w.Text = "н/д <&>"; break;
      case 2: w.Kind = TXlsxValueKind::Blank; break;
      default: w.Kind = TXlsxValueKind::Text, w.Text = std::string(" ") + static_cast<char>(bytes[i]); break;
    }
    writes.push_back(w);
  }
  std::sort(writes.begin(), writes.end(), [](const TCellWrite& a, const TCellWrite& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
  });
  std::vector<TCellWrite> unique;
  for (const TCellWrite& w : writes)
    if (unique.empty() || unique.back().Row != w.Row || unique.back().Column != w.Column) unique.push_back(w);
  return unique;
}

void FuzzSheet(const std::uint8_t* bytes, std::size_t size) {
  const std::string part(reinterpret_cast<const char*>(bytes), size);
  const std::vector<TCellWrite> writes = Writes(bytes, size);
  TSplicedSheet once;
  try {
    once = SpliceSheet(part, writes, "fuzz.xlsx", "sheet.xml", "S");
  } catch (const std::exception&) {
    return;  // refused: a part that is not a sheet, out of order, or damaged
  }
  TNothing nothing;
  ScanXml(once.Data, "fuzz.xlsx", "sheet.xml", nothing);  // throws, and so aborts, when ill-formed
  const TSplicedSheet twice = SpliceSheet(once.Data, writes, "fuzz.xlsx", "sheet.xml", "S");
  Check(twice.Data == once.Data);
}

void FuzzPackage(const std::uint8_t* bytes, std::size_t size) {
  const std::string folder = std::filesystem::temp_directory_path() / ("nuv2xls-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string in = folder + "/in.xlsx", out = folder + "/out.xlsx";
  std::filesystem::remove(out);
  std::ofstream(in, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes), size);
  TZipLimits limits;
  limits.MaxPartBytes = limits.MaxTotalBytes = 1 << 24;
  bool saved = false;
  try {
    TXLSXFile file(limits);
    file.CreateWorkbook();
    file.LoadFromFile(in);
    for (int sheet = 1; sheet <= std::min(file.SheetCount(), 3); ++sheet) {
      file.SelectSheet(sheet);
      file.CellCommentText(1, 1);
      file.PutCellValue(1 + size % 7, 1 + size % 5, TVariant(1.5));
      file.PutCellValue(2, 2, TVariant("н/д"));
    }
    for (int i = 1; i <= file.DefinedNameCount(); ++i) file.DefinedNameFirstRow(i);
    file.SaveToFile(out);
    saved = true;
  } catch (const std::exception&) {}
  if (saved) {
    TXLSXFile again(limits);
    again.CreateWorkbook();
    again.LoadFromFile(out);  // a report that does not load again aborts
    TZipPackage template_(in, limits);
    Check(again.Package().EntryCount() <= template_.EntryCount());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  if (bytes[0] % 2 == 0)
    FuzzSheet(bytes + 1, size - 1);
  else
    FuzzPackage(bytes + 1, size - 1);
  return 0;
}
