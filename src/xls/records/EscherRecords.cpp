/*
 * Gives drawing records their type-specific behaviour and picks the class for each header.
 * Constructors enter records in the drawing's caches as headers are read, before their data has
 * arrived. After loading, a property record turns picture numbers into links to store entries, so
 * the picture store has to be loaded first; on writing, each link gives back the number its entry
 * then has. Rules are linked to shapes in a separate step that needs the shapes sorted.
 */
#include "xls/records/EscherRecords.h"

#include "xls/records/DrawingBreakList.h"

#include <algorithm>

namespace nuv2xls {

TEscherBStoreRecord::TEscherBStoreRecord(const TEscherHeader& header, TEscherContainerRecord* parent,
                                         TEscherCaches* caches, TEscherCaches* groupCaches)
    : TEscherContainerRecord(header, parent, caches, groupCaches) {
  // The first picture store made is kept and a later one does not replace it; property records
  // find their entries through this pointer.
  if (Caches && !Caches->PictureStore) Caches->PictureStore = this;
}

// Children that are not picture entries take no number. With the children entry, other, entry, the
// two entries get 1 and 2.
void TEscherBStoreRecord::NumberEntries() const {
  Entries.clear();
  for (const auto& child : Children)
    if (auto* entry = dynamic_cast<TEscherBSERecord*>(child.get())) {
      Entries.push_back(entry);
      entry->Number = static_cast<uint32_t>(Entries.size());
    }
}

TEscherBSERecord* TEscherBStoreRecord::Entry(uint32_t number) const {
  // Numbers start at 1, so 0 and anything past the last entry give null.
  return number >= 1 && number <= Entries.size() ? Entries[number - 1] : nullptr;
}

void TEscherBStoreRecord::WriteTo(TDrawingWriter& writer) const {
  // Renumbering comes first, so that property records written afterwards carry numbers that match
  // the list order written here.
  NumberEntries();
  TEscherContainerRecord::WriteTo(writer);
}

TEscherSPRecord::TEscherSPRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                                 TEscherCaches* groupCaches)
    : TEscherDataRecord(header, parent, caches, groupCaches) {
  // ShapeId reads as 0 until the data has been loaded, so the list cannot be kept sorted at this
  // point.
  if (Caches) Caches->Shapes.push_back(this);
}

TEscherOPTRecord::TEscherOPTRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                                   TEscherCaches* groupCaches)
    : TEscherDataRecord(header, parent, caches, groupCaches) {
  if (Caches) Caches->ShapeProperties.push_back(this);
}

// The header's instance gives the count, limited to the entries that fit whole. An instance of 3
// with 14 data bytes gives min(3, 2) = 2, which keeps the property offsets inside the data.
size_t TEscherOPTRecord::PropertyCount() const { return std::min<size_t>(HeaderWord >> 4, DataBytes.size() / 6); }

void TEscherOPTRecord::AfterLoad() {
  const TEscherBStoreRecord* store = GroupCaches ? GroupCaches->PictureStore : nullptr;
  if (!store) return;
  for (size_t i = 0; i < PropertyCount(); ++i) {
    const size_t at = 6 * i;
    if ((DataWord(at) & PictureReference) == 0) continue;
    // Only a number that names an existing entry is linked; any other value is written back as it
    // was read.
    if (const TEscherBSERecord* entry = store->Entry(DataDWord(at + 2))) PictureLinks.push_back({at + 2, entry});
  }
}

void TEscherOPTRecord::WriteData(TDrawingWriter& writer) const {
  if (PictureLinks.empty()) {
    TEscherDataRecord::WriteData(writer);
    return;
  }
  // The numbers are set in a copy, so DataBytes keeps what was read. The size stays the same, as
  // the measured record boundaries require.
  std::vector<uint8_t> bytes = DataBytes;
  // The value is stored low byte first: number 260 becomes the bytes 4, 1, 0, 0.
  for (const auto& link : PictureLinks)
    for (int b = 0; b < 4; ++b) bytes[link.ValueOffset + b] = uint8_t(link.Entry->Number >> (8 * b));
  writer.WriteDrawingBytes(bytes.data(), bytes.size());
}

TEscherClientAnchorRecord::TEscherClientAnchorRecord(const TEscherHeader& header, TEscherContainerRecord* parent,
                                                     TEscherCaches* caches, TEscherCaches* groupCaches)
    : TEscherDataRecord(header, parent, caches, groupCaches) {
  if (Caches) Caches->Anchors.push_back(this);
}

TEscherRuleRecord::TEscherRuleRecord(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                                     TEscherCaches* groupCaches)
    : TEscherDataRecord(header, parent, caches, groupCaches) {
  if (Caches) Caches->Rules.push_back(this);
}

void TEscherRuleRecord::ResolveShapes(const std::vector<TEscherSPRecord*>& sortedShapes) {
  ResolvedShapes.clear();
  for (size_t offset : ShapeIdOffsets()) {
    const uint32_t id = DataDWord(offset);
    // The search needs ascending shape numbers and returns the first shape not below id, so
    // equality is tested afterwards. With shapes 1025 and 1027, a search for 1026 lands on 1027
    // and gives null.
    auto found =
        std::lower_bound(sortedShapes.begin(), sortedShapes.end(), id,
                         [](const TEscherSPRecord* shape, uint32_t value) { return shape->ShapeId() < value; });
    // A shape that is not found leaves a null in its place, which keeps the results parallel to
    // ShapeIdOffsets; users of Shapes must expect nulls.
    ResolvedShapes.push_back(found != sortedShapes.end() && (*found)->ShapeId() == id ? *found : nullptr);
  }
}

namespace {

template <class T>
std::unique_ptr<TEscherRecord> Make(const TEscherHeader& header, TEscherContainerRecord* parent, TEscherCaches* caches,
                                    TEscherCaches* groupCaches) {
  return std::make_unique<T>(header, parent, caches, groupCaches);
}

}  // namespace

std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherHeader& header, TEscherContainerRecord* parent,
                                                  TEscherCaches* caches, TEscherCaches* groupCaches) {
  using namespace EscherType;
  // The version bits decide before the type does: type 0xF007 marked as a container becomes a
  // general container and not a picture entry, and 0xF001 without the mark becomes a plain atom.
  if (header.IsContainer()) {
    switch (header.RecordType) {
      case BStoreContainer: return Make<TEscherBStoreRecord>(header, parent, caches, groupCaches);
      case SpgrContainer: return Make<TEscherSpgrContainerRecord>(header, parent, caches, groupCaches);
      case SpContainer: return Make<TEscherSpContainerRecord>(header, parent, caches, groupCaches);
      case SolverContainer: return Make<TEscherSolverContainerRecord>(header, parent, caches, groupCaches);
      // The drawing and drawing group containers, 0xF002 and 0xF000, also end up here, as they
      // need nothing beyond holding children.
      default: return Make<TEscherContainerRecord>(header, parent, caches, groupCaches);
    }
  }
  switch (header.RecordType) {
    case Dgg: return Make<TEscherDggRecord>(header, parent, caches, groupCaches);
    case BSE: return Make<TEscherBSERecord>(header, parent, caches, groupCaches);
    case Dg: return Make<TEscherDgRecord>(header, parent, caches, groupCaches);
    case Sp: return Make<TEscherSPRecord>(header, parent, caches, groupCaches);
    case Opt: return Make<TEscherOPTRecord>(header, parent, caches, groupCaches);
    case ClientTextBox: return Make<TEscherClientTextBoxRecord>(header, parent, caches, groupCaches);
    case ClientAnchor: return Make<TEscherClientAnchorRecord>(header, parent, caches, groupCaches);
    case ClientData: return Make<TEscherClientDataRecord>(header, parent, caches, groupCaches);
    case ConnectorRule: return Make<TEscherConnectorRuleRecord>(header, parent, caches, groupCaches);
    case AlignRule: return Make<TEscherAlignRuleRecord>(header, parent, caches, groupCaches);
    case ArcRule: return Make<TEscherArcRuleRecord>(header, parent, caches, groupCaches);
    case CalloutRule: return Make<TEscherCalloutRuleRecord>(header, parent, caches, groupCaches);
    case SplitMenuColors: return Make<TEscherSplitMenuRecord>(header, parent, caches, groupCaches);
    // An unlisted type becomes an atom that keeps its bytes, so its data is written back as it was
    // read.
    default: return Make<TEscherDataRecord>(header, parent, caches, groupCaches);
  }
}

}  // namespace nuv2xls
