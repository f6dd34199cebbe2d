// Builders for drawing tests: drawing records, the client records of shapes,
// and a sheet's drawing cut into MSODRAWING records at its client atoms.
#pragma once
#include "RecordTestUtil.h"

#include "xls/records/Drawing.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace nuv2xls::test {

TBytes EscherAtom(uint16_t type, const TBytes& data, uint16_t instance = 0);
TBytes EscherBox(uint16_t type, std::initializer_list<TBytes> children, uint16_t instance = 0);

// A comment's shape: shape atom, anchor, client data and client text box.
TBytes CommentShape(uint32_t shapeId);
// A drawing container with a group shape and the given shapes.
TBytes SheetDrawingTree(std::initializer_list<TBytes> shapes);

TBytes ObjRecord(uint16_t objectType, uint16_t objectId);
// TXO with the text in one CONTINUE (16-bit when wide) and two runs in another.
TBytes TxoRecords(const std::u16string& text, bool wide);
TBytes TextPiece(const std::u16string& text, bool wide);
TBytes TwoRuns(uint16_t length);

// Offsets just past every client atom of well-formed drawing bytes.
std::vector<size_t> ClientAtomEnds(const TBytes& drawing);
// The drawing cut after each client atom into MSODRAWING records, each
// followed by that atom's client records; bytes after the last client atom
// form a last MSODRAWING.
TBytes CutSheetDrawing(const TBytes& drawing, const std::vector<TBytes>& clients);

// Loads a drawing from records that start with its MSODRAWING; the header
// of the record after the drawing is left in next.
std::unique_ptr<TDrawing> LoadSheetDrawing(const TBytes& records, TDrawingGroup& group,
                                           TLookAheadHeader* next = nullptr);

}  // namespace nuv2xls::test
