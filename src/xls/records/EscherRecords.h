// The drawing record classes made by record type, and the factory that picks
// one for a header.
#pragma once
#include "xls/records/EscherRecord.h"

namespace nuv2xls {

namespace EscherType {
inline constexpr uint16_t DggContainer = 0xF000;
inline constexpr uint16_t BStoreContainer = 0xF001;
inline constexpr uint16_t DgContainer = 0xF002;
inline constexpr uint16_t SpgrContainer = 0xF003;
inline constexpr uint16_t SpContainer = 0xF004;
inline constexpr uint16_t SolverContainer = 0xF005;
inline constexpr uint16_t Dgg = 0xF006;
inline constexpr uint16_t BSE = 0xF007;
inline constexpr uint16_t Dg = 0xF008;
inline constexpr uint16_t Sp = 0xF00A;
inline constexpr uint16_t Opt = 0xF00B;
inline constexpr uint16_t ClientTextBox = 0xF00D;
inline constexpr uint16_t ClientAnchor = 0xF010;
inline constexpr uint16_t ClientData = 0xF011;
inline constexpr uint16_t ConnectorRule = 0xF012;
inline constexpr uint16_t AlignRule = 0xF013;
inline constexpr uint16_t ArcRule = 0xF014;
inline constexpr uint16_t CalloutRule = 0xF017;
inline constexpr uint16_t SplitMenuColors = 0xF11E;
}  // namespace EscherType

// A picture entry of the picture store.
class TEscherBSERecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;
  // 1-based place in the picture store, given by the store's numbering.
  uint32_t Number = 0;
};

// The picture store: numbers its entries 1, 2, ... in list order.
class TEscherBStoreRecord : public TEscherContainerRecord {
 public:
  TEscherBStoreRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                      TEscherCaches* groupCaches);
  void AfterLoad() override { NumberEntries(); }
  void WriteTo(TDrawingWriter& writer) const override;
  void NumberEntries() const;
  // The entry with that 1-based number, as last numbered, or null.
  TEscherBSERecord* Entry(uint32_t number) const;

 private:
  mutable std::vector<TEscherBSERecord*> Entries;
};

class TEscherSpgrContainerRecord : public TEscherContainerRecord {
 public:
  using TEscherContainerRecord::TEscherContainerRecord;
};

class TEscherSpContainerRecord : public TEscherContainerRecord {
 public:
  using TEscherContainerRecord::TEscherContainerRecord;
};

class TEscherSolverContainerRecord : public TEscherContainerRecord {
 public:
  using TEscherContainerRecord::TEscherContainerRecord;
};

class TEscherDggRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;
};

// [MS-ODRAW] 2.2.49 OfficeArtFDG.
class TEscherDgRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;
};

// A shape atom: shape number and flags.
class TEscherSPRecord : public TEscherDataRecord {
 public:
  TEscherSPRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                  TEscherCaches* groupCaches);
  uint32_t ShapeId() const { return DataDWord(0); }
};

// Shape properties: 6-byte entries (id with flags, value), then complex data.
// A property with bit 0x4000 set refers to a picture entry by its 1-based
// number; it is written with the number that entry has at writing time.
// [MS-ODRAW] 2.2.9 OfficeArtFOPT.
class TEscherOPTRecord : public TEscherDataRecord {
 public:
  static constexpr uint16_t PictureReference = 0x4000;

  TEscherOPTRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                   TEscherCaches* groupCaches);
  void AfterLoad() override;
  size_t PropertyCount() const;

 protected:
  void WriteData(TDrawingWriter& writer) const override;

 private:
  struct TPictureLink {
    size_t ValueOffset;  // of the property's 32-bit value in the data
    const TEscherBSERecord* Entry;
  };
  std::vector<TPictureLink> PictureLinks;
};

// The anchor of a shape in the sheet's cells.
class TEscherClientAnchorRecord : public TEscherDataRecord {
 public:
  TEscherClientAnchorRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                            TEscherCaches* groupCaches);
  // Flags, then column, column offset, row, row offset of the top-left and
  // bottom-right corners; -1 when the anchor is too short.
  int FirstColumn() const { return Data().size() >= 18 ? DataWord(2) : -1; }
  int FirstRow() const { return Data().size() >= 18 ? DataWord(6) : -1; }
  int LastColumn() const { return Data().size() >= 18 ? DataWord(10) : -1; }
  int LastRow() const { return Data().size() >= 18 ? DataWord(14) : -1; }
};

// A rule of the solver container: refers to shapes by shape number.
class TEscherRuleRecord : public TEscherDataRecord {
 public:
  TEscherRuleRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                    TEscherCaches* groupCaches);
  // Links the rule to the shapes it names (shapes sorted by number).
  void ResolveShapes(const std::vector<TEscherSPRecord*>& sortedShapes);
  const std::vector<TEscherSPRecord*>& Shapes() const { return ResolvedShapes; }

 protected:
  // Data offsets of the shape numbers the rule holds.
  virtual std::vector<size_t> ShapeIdOffsets() const { return {}; }

 private:
  std::vector<TEscherSPRecord*> ResolvedShapes;
};

class TEscherConnectorRuleRecord : public TEscherRuleRecord {
 public:
  using TEscherRuleRecord::TEscherRuleRecord;

 protected:
  std::vector<size_t> ShapeIdOffsets() const override { return {4, 8, 12}; }
};

class TEscherAlignRuleRecord : public TEscherRuleRecord {
 public:
  using TEscherRuleRecord::TEscherRuleRecord;
};

class TEscherArcRuleRecord : public TEscherRuleRecord {
 public:
  using TEscherRuleRecord::TEscherRuleRecord;

 protected:
  std::vector<size_t> ShapeIdOffsets() const override { return {4}; }
};

class TEscherCalloutRuleRecord : public TEscherRuleRecord {
 public:
  using TEscherRuleRecord::TEscherRuleRecord;

 protected:
  std::vector<size_t> ShapeIdOffsets() const override { return {4}; }
};

class TEscherSplitMenuRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;
};

// The record of the class the header's type and version call for.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherHeader& header, TEscherContainerRecord* parent,
                                                  TEscherCaches* caches, TEscherCaches* groupCaches);

}  // namespace nuv2xls
