// The workbook's shared string table: every string once, in one arena
// addressed by offsets, found again through a hash index, written in the order
// the file holds them (strings added follow in the order added), with
// reference counts, and the writer of the SST and EXTSST records.
// [MS-XLS] 2.4.265 SST; a string that a CONTINUE record splits starts again
// there with its option byte ([MS-XLS] 2.5.293 XLUnicodeRichExtendedString).
#pragma once
#include "xls/records/CellValue.h"
#include "xls/records/StringIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

class TRecordOutput;
class TSSTRecord;

class TSST {
 public:
  // Arena offset of an entry; stays valid for the table's life.
  using TEntryOffset = int64_t;
  // The arena starts empty, takes twice the size the SST record read asks
  // for and doubles from this size when strings are added beyond it.
  static constexpr size_t MinArenaCapacity = 4096;
  // Entry head: use count (4), stream offset (4), record offset (2), save index (4).
  static constexpr size_t HeadSize = 14;

  TSST();
  TSST(const TSST&) = delete;
  TSST& operator=(const TSST&) = delete;

  // Appends the record's strings in file order.
  void LoadFromRecord(const TSSTRecord& record);
  // The entry holding that text and those runs, created if needed, its
  // use count raised by one.
  TEntryOffset AddString(std::u16string_view text, const TRTFRunList& runs = {});
  // The same for UTF-8 text without runs.
  TEntryOffset AddText(std::string_view utf8);

  size_t Count() const { return Entries.size(); }
  // Strings read from the file, by their index there.
  size_t LoadedCount() const { return LoadOrder.size(); }
  TEntryOffset LoadedEntry(size_t fileIndex) const { return LoadOrder[fileIndex]; }
  // The entry at a position of the table as it is written.
  TEntryOffset EntryAt(size_t index) const { return Entries.at(index); }
  // The entry's bytes, valid while the arena does not grow.
  const uint8_t* EntryData(TEntryOffset offset) const { return Arena.get() + offset; }
  size_t EntrySize(TEntryOffset offset) const;

  void AddRef(TEntryOffset offset);
  void Release(TEntryOffset offset);
  uint32_t UseCount(TEntryOffset offset) const;
  // Index in the SST last written (what LABELSST records write).
  uint32_t SaveIndex(TEntryOffset offset) const;

  // Removes the entries no cell refers to.
  void Purge();

  // The SST record with its CONTINUE records, then EXTSST.
  void WriteTo(TRecordOutput& stream);
  int64_t SSTSize() const;
  int64_t ExtSSTSize() const;
  int64_t StoredSize() const { return SSTSize() + ExtSSTSize(); }

  // The entry's text (8-bit strings widened) and runs; phonetic data is skipped.
  std::u16string GetEntryText(TEntryOffset offset, TRTFRunList* runs = nullptr) const;

 private:
  class TWriter;

  // Enters the candidate entry built at the arena's end, unless an equal one is there.
  TEntryOffset Intern(uint8_t* entry, size_t size);
  // Makes room for an entry of that size at the end of the arena.
  uint8_t* Reserve(size_t size);
  // Moves the arena to a block of at least that capacity.
  void ReserveArena(size_t capacity);
  // The stored string's bytes (what entries are told apart by).
  const uint8_t* StoredBytes(TEntryOffset offset) const { return EntryData(offset) + HeadSize; }
  uint64_t HashOf(TEntryOffset offset) const;
  bool SameString(TEntryOffset a, TEntryOffset b) const;
  // Indexes an entry unless an equal one is indexed already.
  void IndexEntry(TEntryOffset offset);
  // Rebuilds the index when a purge has left it stale.
  void RefreshIndex();
  uint32_t Field32(TEntryOffset offset, size_t at) const;
  void SetField32(TEntryOffset offset, size_t at, uint32_t value);
  size_t BucketSize() const;
  size_t BucketCount() const;
  // Writes the SST (or only counts its bytes when stream is null).
  int64_t RunWriter(TRecordOutput* stream, std::vector<std::pair<uint32_t, uint16_t>>* buckets) const;

  TBulkArray<uint8_t> Arena;
  size_t ArenaCapacity = 0;
  size_t ArenaUsed = 0;
  // Every entry, in the order written: those read from the file in its
  // order, then those added. Keeping the file's order leaves the string
  // indices of cells nobody changed as they were.
  std::vector<TEntryOffset, TBulkAllocator<TEntryOffset>> Entries;
  // The first of each group of equal entries, by the string's bytes; built
  // when a string is first looked for.
  TStringIndex Index;
  bool IndexStale = false;
  std::vector<TEntryOffset, TBulkAllocator<TEntryOffset>> LoadOrder;
  // Stream and record offsets of the first string of every EXTSST bucket,
  // from the last write.
  std::vector<std::pair<uint32_t, uint16_t>> Buckets;
  std::u16string Converted;  // AddText's room, reused
};

}  // namespace nuv2xls
