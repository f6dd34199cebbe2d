// The workbook's drawing group (MSODRAWINGGROUP, in the globals) and a
// worksheet's drawing (MSODRAWING with its shapes' OBJ, TXO, chart and IMDATA
// records): loaded into a tree of drawing records through BIFF record
// boundaries, sized, and written back re-cut into MSODRAWING(GROUP) and
// CONTINUE records. Comments find their text here.
#pragma once
#include "xls/records/ChartSubstream.h"
#include "xls/records/EscherRecord.h"
#include "xls/records/RecordReader.h"

#include <memory>
#include <string>

namespace nuv2xls {

class TNoteRecord;
class TRecordInput;
class TRecordOutput;

// What the drawing group and the drawings share: loading through records,
// measuring and writing of one top container.
class TDrawingTree {
 public:
  TDrawingTree(const TDrawingTree&) = delete;
  TDrawingTree& operator=(const TDrawingTree&) = delete;
  virtual ~TDrawingTree();

  bool IsLoaded() const { return Container != nullptr; }
  // Bytes the written form takes, BIFF headers and client records included;
  // 0 when nothing was loaded.
  int64_t StoredSize() const;
  void WriteTo(TRecordOutput& stream) const;
  const TEscherContainerRecord* TopContainer() const { return Container.get(); }
  const TEscherCaches& RecordCaches() const { return Caches; }

 protected:
  explicit TDrawingTree(uint16_t recordId) : BiffRecordId(recordId) {}
  // Makes the top container from the first header of the first record; the
  // position after that header.
  TEscherReadPosition StartLoad(const TBaseRecord& first, TEscherCaches* groupCaches);

  uint16_t BiffRecordId;
  TEscherCaches Caches;
  std::unique_ptr<TEscherContainerRecord> Container;
};

class TDrawingGroup : public TDrawingTree {
 public:
  TDrawingGroup() : TDrawingTree(0x00EB) {}
  // Reads the drawing group from its first MSODRAWINGGROUP record, its
  // CONTINUE records and the MSODRAWINGGROUP records that follow until the
  // group is complete.
  void Load(TRecordInput& stream, TLookAheadHeader& header, std::unique_ptr<TBaseRecord> first);
  // Numbers the picture entries 1, 2, ... in list order.
  void SettlePictureStore();
  TEscherCaches* GroupCaches() { return &Caches; }
};

class TDrawing : public TDrawingTree {
 public:
  explicit TDrawing(TDrawingGroup& group) : TDrawingTree(0x00EC), Group(group) {}
  // Reads the whole drawing from its first MSODRAWING record, pulling each
  // shape's client records from the stream as they come due.
  void Load(TRecordInput& stream, TLookAheadHeader& header, const TLabelSSTBinder& bindLabel,
            std::unique_ptr<TBaseRecord> first);

 private:
  TDrawingGroup& Group;
};

// The first client atom whose client carries that object id, or null.
TEscherClientDataRecord* FindClientByObjectId(const TDrawing& drawing, uint16_t objectId);
// The text of the text box in the same shape as the NOTE's client atom; empty
// when there is no atom or no text box.
std::u16string CommentText(const TEscherClientDataRecord* noteAtom);
// The text of a NOTE's comment in a drawing.
std::u16string CommentText(const TDrawing& drawing, const TNoteRecord& note);

}  // namespace nuv2xls
