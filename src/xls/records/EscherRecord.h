// The drawing records (Office drawing format) that MSODRAWINGGROUP and
// MSODRAWING records carry: atoms that keep their data bytes and containers
// that own their children. A record is loaded piece by piece as the BIFF
// records that hold its bytes are read, and is written back through a break
// list that says where BIFF record boundaries fall.
// [MS-ODRAW] 2.2.1 OfficeArtRecordHeader: the header every one of them starts with.
#pragma once
#include "xls/records/BaseRecord.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nuv2xls {

class TBaseClientData;
class TBreakList;
class TDrawingWriter;
class TEscherBStoreRecord;
class TEscherClientAnchorRecord;
class TEscherClientDataRecord;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TEscherRuleRecord;
class TEscherSPRecord;
class TRecordOutput;

namespace DrawingMessages {
inline constexpr const char* EscherLoad = "Error loading Escher record";
inline constexpr const char* NotFullyLoaded = "Escher record is not fully loaded";
inline constexpr const char* UnsupportedDrawingRecord = "The file has an unsupported drawing record";
inline constexpr const char* LogicError = "Internal logic error in the drawing layer";
}  // namespace DrawingMessages

[[noreturn]] void ThrowEscherLoad();
[[noreturn]] void ThrowDrawingLogicError();

// The 8-byte header of a drawing record.
struct TEscherHeader {
  static constexpr size_t Size = 8;
  uint16_t HeaderWord = 0;  // bits 0-3 version (0xF: container), bits 4-15 instance
  uint16_t RecordType = 0;
  uint32_t DataLength = 0;

  bool IsContainer() const { return (HeaderWord & 0x000F) == 0x000F; }
  uint16_t Instance() const { return static_cast<uint16_t>(HeaderWord >> 4); }
};

// Where loading stands in the chain of a BIFF record and its CONTINUE records,
// with the bytes still unread in that chain.
class TEscherReadPosition {
 public:
  explicit TEscherReadPosition(const TBaseRecord& record);
  int64_t Remaining() const { return Left; }
  // Fails with "Error reading record" when fewer than count bytes are left.
  void Read(size_t count, void* destination);
  TEscherHeader ReadHeader();

 private:
  TRecordCursor Cursor;
  int64_t Left;
};

// The records of one drawing that other parts look up without a walk.
// Pointers into the drawing's own tree; they live as long as it does.
struct TEscherCaches {
  std::vector<TEscherClientDataRecord*> Objects;  // every client atom, in construction order
  std::vector<TEscherClientAnchorRecord*> Anchors;
  std::vector<TEscherSPRecord*> Shapes;  // sorted by shape number after loading
  std::vector<TEscherOPTRecord*> ShapeProperties;
  std::vector<TEscherRuleRecord*> Rules;
  TEscherBStoreRecord* PictureStore = nullptr;  // in the drawing group's caches
};

// The three counters that travel through a measuring walk.
struct TDrawingMeasure {
  int64_t Current = 0;  // bytes of the current BIFF record body so far
  int64_t Total = 0;    // bytes written, BIFF headers included
  int Pending = 0;      // > 0: a new BIFF record with this id begins before the next drawing bytes
  // The drawing's own record kind (MSODRAWING in a sheet, MSODRAWINGGROUP in
  // the globals), which the drawing data goes on in after a client's records.
  uint16_t DrawingRecordId = 0x00EC;

  // Starts the pending BIFF record, if any.
  void BeginRecord(TBreakList* breaks);
  void AddBytes(int64_t count, TBreakList* breaks);
};

class TEscherRecord {
 public:
  // Deepest nesting of containers accepted from a file.
  static constexpr int MaxDepth = 200;

  TEscherRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                TEscherCaches* groupCaches);
  TEscherRecord(const TEscherRecord&) = delete;
  TEscherRecord& operator=(const TEscherRecord&) = delete;
  virtual ~TEscherRecord();

  // Run once when the record has been loaded completely.
  virtual void AfterLoad() {}
  // Takes more bytes from the position's chain.
  virtual void Load(TEscherReadPosition& position) = 0;
  virtual void WriteTo(TDrawingWriter& writer) const;
  // Header and data; the BIFF records of clients are not included.
  virtual int64_t StoredSize() const { return TEscherHeader::Size + DataLength; }
  bool IsLoaded() const { return LoadedLength == DataLength; }
  // The client atom at the end of this subtree that waits for its BIFF
  // client record, or null.
  virtual TEscherClientDataRecord* WaitingForClient() { return nullptr; }
  // Refused by every record but the client atoms.
  virtual void AttachClient(std::unique_ptr<TBaseClientData> client);
  virtual void Measure(TDrawingMeasure& measure, TBreakList* breaks) const;
  // First child of that record type (containers only), or null.
  virtual TEscherRecord* FindChild(uint16_t recordType) const { return nullptr; }

  uint16_t HeaderWord;
  uint16_t RecordType;
  uint32_t DataLength;
  int64_t LoadedLength = 0;
  TEscherContainerRecord* Parent;
  TEscherCaches* Caches;
  TEscherCaches* GroupCaches;
  int Depth;

 protected:
  void WriteHeader(TDrawingWriter& writer) const;
  virtual void MeasureData(TDrawingMeasure& measure, TBreakList* breaks) const = 0;
  virtual void WriteData(TDrawingWriter& writer) const = 0;
};

// An atom: its data bytes, kept as read.
class TEscherDataRecord : public TEscherRecord {
 public:
  using TEscherRecord::TEscherRecord;
  void Load(TEscherReadPosition& position) override;
  std::span<const uint8_t> Data() const { return DataBytes; }
  // A little-endian field of the data; 0 when the data is too short.
  uint16_t DataWord(size_t offset) const;
  uint32_t DataDWord(size_t offset) const;

 protected:
  void MeasureData(TDrawingMeasure& measure, TBreakList* breaks) const override;
  void WriteData(TDrawingWriter& writer) const override;

  // Grows as bytes arrive, so a length field never decides an allocation.
  std::vector<uint8_t> DataBytes;
};

class TEscherContainerRecord : public TEscherRecord {
 public:
  TEscherContainerRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                         TEscherCaches* groupCaches);
  ~TEscherContainerRecord() override;
  void Load(TEscherReadPosition& position) override;
  TEscherClientDataRecord* WaitingForClient() override;
  TEscherRecord* FindChild(uint16_t recordType) const override;

  size_t ChildCount() const { return Children.size(); }
  TEscherRecord* Child(size_t index) const { return Children.at(index).get(); }

 protected:
  void MeasureData(TDrawingMeasure& measure, TBreakList* breaks) const override;
  void WriteData(TDrawingWriter& writer) const override;
  // Counts a child that has just become loaded.
  void ChildLoaded(TEscherRecord& child);

  std::vector<std::unique_ptr<TEscherRecord>> Children;
};

// The client-data atom (0xF011), after which the shape's OBJ record follows in
// the workbook stream; owns that client once it is attached.
class TEscherClientDataRecord : public TEscherDataRecord {
 public:
  enum class TClientKind { MsObj, Txo };

  TEscherClientDataRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                          TEscherCaches* groupCaches);
  ~TEscherClientDataRecord() override;
  TEscherClientDataRecord* WaitingForClient() override;
  void AttachClient(std::unique_ptr<TBaseClientData> client) override;
  void Measure(TDrawingMeasure& measure, TBreakList* breaks) const override;
  void WriteTo(TDrawingWriter& writer) const override;

  virtual TClientKind ClientKind() const { return TClientKind::MsObj; }
  TBaseClientData* ClientObject() const { return Client.get(); }

 private:
  std::unique_ptr<TBaseClientData> Client;
};

// The client-text-box atom (0xF00D), followed by the shape's TXO record.
class TEscherClientTextBoxRecord : public TEscherClientDataRecord {
 public:
  using TEscherClientDataRecord::TEscherClientDataRecord;
  TClientKind ClientKind() const override { return TClientKind::Txo; }
};

}  // namespace nuv2xls
