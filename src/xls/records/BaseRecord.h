// One BIFF8 record held in memory: identifier, body and the chain of CONTINUE
// records that followed it in the file. Records not interpreted elsewhere are
// written back exactly as read.
// [MS-XLS] 2.3.1 lists the record types; the sections of 2.4 describe each record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "xls/records/RecordBody.h"
#include "xls/records/RecordError.h"

namespace nuv2xls {

class TRecordOutput;
class TContinueRecord;
class TRecordArena;

class TBaseRecord {
  // First, so that the identifier and the body pack behind it: a cell
  // record is one 40-byte object.
  std::unique_ptr<TContinueRecord> ContinuationRecord;

 public:
  // Takes ownership of the body; a body above 65535 bytes cannot be framed.
  TBaseRecord(uint16_t recordId, TRecordBody&& body);
  TBaseRecord(const TBaseRecord&) = delete;
  TBaseRecord& operator=(const TBaseRecord&) = delete;
  virtual ~TBaseRecord();

  // Every record is allocated with a word in front naming the arena it came
  // from (none for the heap), so that delete gives it back where it belongs.
  // Records hold no over-aligned members: 8-byte alignment serves them all.
  static void* operator new(size_t size);
  static void operator delete(void* record, size_t size) noexcept;
  // A record of class T made in the arena; delete gives it back there.
  template <class T, class... TArgs>
  static std::unique_ptr<T> MakeIn(TRecordArena& arena, TArgs&&... args) {
    static_assert(alignof(T) <= 8, "records hold no over-aligned members");
    void* block = AllocateIn(arena, sizeof(T));
    try {
      return std::unique_ptr<T>(::new (block) T(std::forward<TArgs>(args)...));
    } catch (...) {
      operator delete(block, sizeof(T));
      throw;
    }
  }

  // A new record of this record's own class built from a copy of the body,
  // with a copy of the continuation chain.
  virtual std::unique_ptr<TBaseRecord> Clone() const;
  // The class's record constructor, reachable through any record of it.
  virtual std::unique_ptr<TBaseRecord> ConstructSame(uint16_t recordId, TRecordBody body) const;
  virtual void WriteTo(TRecordOutput& stream);
  // Bytes the record occupies in the stream, headers and continuations included.
  virtual int64_t StoredSize() const;
  // Body bytes of the record and its continuations.
  virtual int64_t PayloadSize() const;
  // The class a loader takes records of several classes as (TCellRecord for
  // every cell), so that the checked cast (RecordCast.h) settles those with
  // a pointer compare; null for most records.
  virtual const std::type_info* LoaderFamily() const { return nullptr; }

  void AttachContinuation(std::unique_ptr<TContinueRecord> continuation);
  TContinueRecord* Continuation() const { return ContinuationRecord.get(); }
  std::unique_ptr<TContinueRecord> DetachContinuation();

  uint16_t RecordId;
  uint16_t BodyLength() const { return static_cast<uint16_t>(Body.size()); }
  const TRecordBody& Data() const { return Body; }
  // Replaces the body; whoever lists the record adjusts the list's size.
  void SetBody(TRecordBody body);

  // Little-endian body fields; an offset outside the body fails as invalid
  // input. Inline: cell storage asks for rows and columns all the time.
  uint8_t GetByte(size_t offset) const { return *Field(offset, 1); }
  uint16_t GetWord(size_t offset) const {
    const uint8_t* p = Field(offset, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t GetDWord(size_t offset) const {
    const uint8_t* p = Field(offset, 4);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  double GetDouble(size_t offset) const {
    const uint8_t* p = Field(offset, 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
  }
  void SetByte(size_t offset, uint8_t value) { *Field(offset, 1) = value; }
  void SetWord(size_t offset, uint16_t value) { PutLittleEndian(Field(offset, 2), value, 2); }
  void SetDWord(size_t offset, uint32_t value) { PutLittleEndian(Field(offset, 4), value, 4); }
  void SetDouble(size_t offset, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    PutLittleEndian(Field(offset, 8), bits, 8);
  }
  // Field + delta must stay within 0..maximum.
  void IncWord(size_t offset, int delta, int maximum);
  void IncByte(size_t offset, int delta, int maximum);

 private:
  static void* AllocateIn(TRecordArena& arena, size_t size);

 protected:
  void CheckRange(size_t offset, size_t width) const {
    if (offset > Body.size() || width > Body.size() - offset) ThrowFileInvalid();
  }
  const uint8_t* Field(size_t offset, size_t width) const {
    CheckRange(offset, width);
    return Body.data() + offset;
  }
  uint8_t* Field(size_t offset, size_t width) {
    CheckRange(offset, width);
    return Body.data() + offset;
  }
  static void PutLittleEndian(uint8_t* p, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void WriteOwnRecord(TRecordOutput& stream) const;  // header and body, no chain
  void WriteContinuations(TRecordOutput& stream) const;
  void CloneChainInto(TBaseRecord& copy) const;

  TRecordBody Body;
};

// Every record class names itself once so that the reader and Clone can build it.
#define NUV2XLS_RECORD_CLASS(ClassName)                                                            \
 public:                                                                                           \
  std::unique_ptr<TBaseRecord> ConstructSame(uint16_t recordId, TRecordBody body) const override { \
    return std::make_unique<ClassName>(recordId, std::move(body));                                 \
  }

class TContinueRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TContinueRecord)
 public:
  using TBaseRecord::TBaseRecord;
};

// Records that are dropped on reading and never written.
class TIgnoreRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TIgnoreRecord)
 public:
  using TBaseRecord::TBaseRecord;
  void WriteTo(TRecordOutput&) override {}
  int64_t StoredSize() const override { return 0; }
};

class TBaseRecordList;

// Stands in a record list for a whole other list, which it writes in its place.
// Its size is 0: the other list is counted by its owner.
class TSubListRecord : public TBaseRecord {
 public:
  explicit TSubListRecord(TBaseRecordList& list);
  std::unique_ptr<TBaseRecord> Clone() const override;
  std::unique_ptr<TBaseRecord> ConstructSame(uint16_t recordId, TRecordBody body) const override;
  void WriteTo(TRecordOutput& stream) override;
  int64_t StoredSize() const override { return 0; }
  TBaseRecordList& List() const { return SubList; }

 private:
  TBaseRecordList& SubList;
};

// A record whose body starts with row and column.
class TBaseRowColRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TBaseRowColRecord)
 public:
  TBaseRowColRecord(uint16_t recordId, TRecordBody&& body);

  // Rows at or after firstRow move by rowCount, columns at or after
  // firstColumn by columnCount (negative for deletions), when the change
  // concerns this record's sheet.
  virtual void ShiftForInsertion(int firstRow, int rowCount, int firstColumn, int columnCount, bool sameSheet);
  virtual void MoveBy(int rowOffset, int columnOffset);
  // Size the record will take in the file; asked once by the size pass.
  virtual int64_t StoredSizeForSave(bool reset) { return StoredSize(); }

  uint16_t Row() const { return GetWord(0); }
  uint16_t Column() const { return GetWord(2); }
  void SetRow(uint16_t row) { SetWord(0, row); }
  void SetColumn(uint16_t column) { SetWord(2, column); }

 private:
  void CheckRowCol() const;
};

// Where a read through a record and its continuations stands.
struct TRecordCursor {
  const TBaseRecord* Record = nullptr;
  size_t Offset = 0;
};

// Copies count bytes (or skips them when destination is null) and advances the
// cursor, crossing into the continuation chain as needed.
void ReadChainBytes(TRecordCursor& cursor, size_t count, void* destination);

}  // namespace nuv2xls

// A record class that only keeps its body (accessors may be added in the class).
#define NUV2XLS_PLAIN_RECORD(ClassName, BaseName) \
  class ClassName : public BaseName {             \
    NUV2XLS_RECORD_CLASS(ClassName)               \
   public:                                        \
    using BaseName::BaseName;                     \
  }
