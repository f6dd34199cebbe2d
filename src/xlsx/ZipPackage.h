// The zip archive of an .xlsx/.xlsm package, read through libzip. Opening
// checks every entry (names, sizes, expansion) before any part is read; a
// save writes a new archive in which every part not replaced keeps its
// compressed data as read.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace nuv2xls {

// Bounds against archives that expand without end (zip bombs). A part larger
// than RatioFrom may expand at most MaxRatio times its compressed size.
struct TZipLimits {
  uint64_t MaxEntries = 65536;
  uint64_t MaxPartBytes = uint64_t{1} << 30;
  uint64_t MaxTotalBytes = uint64_t{4} << 30;
  uint64_t MaxRatio = 250;
  uint64_t RatioFrom = uint64_t{1} << 20;
};

// Parts replaced by new contents, or dropped (no value), keyed by part name.
using TPartChanges = std::map<std::string, std::optional<std::string>>;

class TZipPackage {
 public:
  explicit TZipPackage(const std::string& fileName, const TZipLimits& limits = {});
  TZipPackage(const TZipPackage&) = delete;
  TZipPackage& operator=(const TZipPackage&) = delete;
  ~TZipPackage();

  const std::string& FileName() const { return fileName_; }
  size_t EntryCount() const { return entries_.size(); }
  const std::string& EntryName(size_t index) const { return entries_[index].Name; }
  // The entry of a part name (compared as ASCII without letter case, as part
  // names are); none when the package has no such part.
  std::optional<size_t> Find(std::string_view partName) const;
  bool Has(std::string_view partName) const { return Find(partName).has_value(); }
  // The uncompressed contents of a part; a part that is missing, or whose
  // data is damaged, fails naming the file and the part.
  std::string Read(std::string_view partName) const;
  // The first bytes of an entry, at most maxBytes of them.
  std::string ReadHead(size_t index, size_t maxBytes) const;
  // A new archive at path (which must not exist): the entries in their order,
  // the changed ones replaced or dropped, the others copied as compressed.
  void Write(const std::string& path, const TPartChanges& changes) const;

 private:
  struct TEntry {
    std::string Name;
    uint64_t Size = 0, CompressedSize = 0;
    int32_t Method = 0;
    int64_t MTime = 0;
  };
  [[noreturn]] void Fail(const std::string& what) const;
  void CheckEntries(const TZipLimits& limits);

  std::string fileName_;
  zip* archive_ = nullptr;
  std::vector<TEntry> entries_;
  std::map<std::string, size_t> byFoldedName_;
};

// A part name's ASCII letters made small: the key under which part names compare.
std::string FoldPartName(std::string_view name);

}  // namespace nuv2xls
