/*
 * Builds a drawing's record tree from BIFF records whose boundaries may cut through it, and writes
 * the tree back with new boundaries. StartLoad makes the top container from the first header, then
 * the Load loops hand it one record's bytes after another until it is complete. A worksheet's
 * drawing also stops at each client atom to read the OBJ or TXO record that belongs to it. Saving
 * measures the tree first to plan the boundaries, then writes along that plan.
 */
#include "xls/records/Drawing.h"

#include "xls/records/DrawingBreakList.h"
#include "xls/records/DrawingRecords.h"
#include "xls/records/EscherRecords.h"
#include "xls/records/MsObj.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"

#include <algorithm>

namespace nuv2xls {

TDrawingTree::~TDrawingTree() = default;

// A tree loads once; a second call fails. The records get a pointer to this object's Caches, so
// the object must outlive them and stay in place.
TEscherReadPosition TDrawingTree::StartLoad(const TBaseRecord& first, TEscherCaches* groupCaches) {
  if (Container) ThrowFileInvalid();
  TEscherReadPosition position(first);
  const TEscherHeader header = position.ReadHeader();
  Container = std::make_unique<TEscherContainerRecord>(header, nullptr, &Caches, groupCaches);
  return position;
}

int64_t TDrawingTree::StoredSize() const {
  if (!Container) return 0;
  TDrawingMeasure measure;
  // Both start as the drawing's own identifier, so that the first record planned carries it.
  measure.Pending = measure.DrawingRecordId = BiffRecordId;
  Container->Measure(measure, nullptr);
  return measure.Total;
}

void TDrawingTree::WriteTo(TRecordOutput& stream) const {
  if (!Container) return;
  TBreakList breaks(stream.StreamPosition());
  TDrawingMeasure measure;
  measure.Pending = measure.DrawingRecordId = BiffRecordId;
  Container->Measure(measure, &breaks);
  // An entry holds the length of the record before it, so the last record needs one closing entry.
  // Bodies of 8224 and 100 bytes take three entries: the second states 8224 and this one 100. Its
  // identifier 0 begins no record.
  breaks.Add(0, measure.Current);
  TDrawingWriter writer(stream, breaks);
  Container->WriteTo(writer);
  writer.Finish(measure.Total);
}

namespace {

// Reads the next record of the drawing, which must be of that identifier.
std::unique_ptr<TBaseRecord> NextDrawingRecord(TRecordInput& stream, TLookAheadHeader& header, uint16_t recordId) {
  // The header is checked before the record is read, so a record of another kind is not consumed.
  if (header.AtStreamEnd || header.Id != recordId) {
    BlameNextRecord(header);
    ThrowFileInvalid();
  }
  return ReadNextRecord(stream, header);
}

}  // namespace

// current owns the record that position points into. It is replaced only when no bytes remain, and
// position is renewed at once. The group passes its own caches as the group caches, which its
// drawings receive later through GroupCaches.
void TDrawingGroup::Load(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first) {
  std::unique_ptr<TBaseRecord> current = std::move(first);
  TEscherReadPosition position = StartLoad(*current, &Caches);
  while (!Container->IsLoaded()) {
    if (position.Remaining() == 0) {
      current = NextDrawingRecord(stream, header, RecordId::MsoDrawingGroup);
      position = TEscherReadPosition(*current);
    }
    Container->Load(position);
  }
  SettlePictureStore();
}

void TDrawingGroup::SettlePictureStore() {
  // A group without a picture store has nothing to number.
  if (Caches.PictureStore) Caches.PictureStore->NumberEntries();
}

void TDrawing::Load(TRecordInput& stream, TLookAheadHeader& header, const TLabelSSTBinder& bindLabel,
                    std::unique_ptr<TBaseRecord> first) {
  std::unique_ptr<TBaseRecord> current = std::move(first);
  TEscherReadPosition position = StartLoad(*current, Group.GroupCaches());
  while (true) {
    // Asked before IsLoaded, because an atom's bytes can be complete while its client is still
    // due. Otherwise the loop could end with the last shape's OBJ or TXO unread.
    TEscherClientDataRecord* waiting = Container->WaitingForClient();
    if (!waiting) {
      if (Container->IsLoaded()) break;
      if (position.Remaining() == 0) {
        current = NextDrawingRecord(stream, header, RecordId::MsoDrawing);
        position = TEscherReadPosition(*current);
      }
      Container->Load(position);
      continue;
    }
    // The client record must follow the drawing bytes that end with its atom.
    if (position.Remaining() != 0) ThrowFileInvalid();
    const bool textBox = waiting->ClientKind() == TEscherClientDataRecord::TClientKind::Txo;
    if (header.AtStreamEnd || header.Id != (textBox ? RecordId::Txo : RecordId::Obj)) {
      BlameNextRecord(header);
      throw EXlsRecordError(DrawingMessages::UnsupportedDrawingRecord);
    }
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header);
    std::unique_ptr<TBaseClientData> client;
    if (textBox)
      client = std::make_unique<TTXO>(std::move(record));
    else
      client = std::make_unique<TMsObj>(stream, header, bindLabel, std::move(record));
    // Fetched before the client is moved into the atom, since the local pointer is null
    // afterwards.
    TContinueRecord* spill = client->DrawingSpill();
    waiting->AttachClient(std::move(client));
    // Drawing bytes that followed the client in CONTINUE records carry on the tree, so they are
    // loaded before another MSODRAWING is asked for.
    if (spill) {
      position = TEscherReadPosition(*spill);
      Container->Load(position);
    }
  }

  // Waits until the whole tree is read, so that rules are resolved against the full list of shapes
  // in order of id. Shapes with equal ids keep their order.
  auto& shapes = Caches.Shapes;
  std::stable_sort(shapes.begin(), shapes.end(),
                   [](const TEscherSPRecord* a, const TEscherSPRecord* b) { return a->ShapeId() < b->ShapeId(); });
  for (TEscherRuleRecord* rule : Caches.Rules) rule->ResolveShapes(shapes);
}

// Atoms enter Objects as they are created, so with duplicate ids the one read first wins. Atoms
// without a client are passed over.
TEscherClientDataRecord* FindClientByObjectId(const TDrawing& drawing, uint16_t objectId) {
  for (TEscherClientDataRecord* atom : drawing.RecordCaches().Objects)
    if (atom->ClientObject() && atom->ClientObject()->ObjectId() == objectId) return atom;
  return nullptr;
}

// Goes from the atom up to its parent, then down to the text box beside it. A missing child gives
// a null pointer, which dynamic_cast passes through as null.
std::u16string CommentText(const TEscherClientDataRecord* noteAtom) {
  if (!noteAtom || !noteAtom->Parent) return {};
  const auto* textBox =
      dynamic_cast<const TEscherClientTextBoxRecord*>(noteAtom->Parent->FindChild(EscherType::ClientTextBox));
  if (!textBox) return {};
  const auto* txo = dynamic_cast<const TTXO*>(textBox->ClientObject());
  return txo ? txo->Text() : std::u16string();
}

std::u16string CommentText(const TDrawing& drawing, const TNoteRecord& note) {
  return CommentText(FindClientByObjectId(drawing, note.ObjectId()));
}

}  // namespace nuv2xls
