/*
 * Builds drawing bytes from the inside out and wraps them into BIFF records for the loading tests.
 * Atoms and containers are nested into shapes and a sheet tree, and every length is taken from the
 * finished content, so children must be complete before their parent. ClientAtomEnds walks such a
 * tree to find where object records belong, and CutSheetDrawing puts them there. LoadSheetDrawing
 * feeds the resulting records to a drawing.
 */
#include "DrawingTestUtil.h"

#include "xls/records/EscherRecords.h"
#include "xls/records/RecordIds.h"

namespace nuv2xls::test {

namespace {

void PutHeader(TBytes& out, uint16_t word, uint16_t type, size_t length) {
  PutWord(out, word);
  PutWord(out, type);
  PutDWord(out, static_cast<uint32_t>(length));
}

TBytes DWordBytes(uint32_t value) {
  TBytes out;
  PutDWord(out, value);
  return out;
}

}  // namespace

// The instance fills the upper 12 bits of the first word, so 0x0CA becomes 0x0CA0. The low four
// bits stay zero, which marks the data as not made of child records.
TBytes EscherAtom(uint16_t type, const TBytes& data, uint16_t instance) {
  TBytes out;
  PutHeader(out, static_cast<uint16_t>(instance << 4), type, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The low bits 0xF mark a container; ClientAtomEnds relies on them to step inside.
TBytes EscherBox(uint16_t type, std::initializer_list<TBytes> children, uint16_t instance) {
  TBytes body = Concat(children);
  TBytes out;
  PutHeader(out, static_cast<uint16_t>((instance << 4) | 0x000F), type, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TBytes CommentShape(uint32_t shapeId) {
  TBytes sp = DWordBytes(shapeId);
  PutDWord(sp, 0x0A00);
  return EscherBox(EscherType::SpContainer,
                   {EscherAtom(EscherType::Sp, sp, 0x0CA), EscherAtom(EscherType::ClientAnchor, TBytes(18, 1)),
                    EscherAtom(EscherType::ClientData, {}), EscherAtom(EscherType::ClientTextBox, {})});
}

TBytes SheetDrawingTree(std::initializer_list<TBytes> shapes) {
  TBytes groupSp = DWordBytes(1024);
  PutDWord(groupSp, 0x0005);
  TBytes group =
      EscherBox(EscherType::SpContainer, {EscherAtom(0xF009, TBytes(16, 0)), EscherAtom(EscherType::Sp, groupSp)});
  TBytes children = Concat({group, Concat(shapes)});
  TBytes spgr;
  PutHeader(spgr, 0x000F, EscherType::SpgrContainer, children.size());
  spgr.insert(spgr.end(), children.begin(), children.end());
  return EscherBox(EscherType::DgContainer, {EscherAtom(EscherType::Dg, TBytes(8, 2), 1), spgr});
}

TBytes ObjRecord(uint16_t objectType, uint16_t objectId) {
  TBytes body;
  // The 0x0012 is the length of what follows: type, id and 14 zero bytes make 18. Two zero words
  // close the record.
  PutWord(body, 0x0015);
  PutWord(body, 0x0012);
  PutWord(body, objectType);
  PutWord(body, objectId);
  body.resize(body.size() + 14, 0);
  PutWord(body, 0x0000);
  PutWord(body, 0x0000);
  return Rec(RecordId::Obj, body);
}

// Narrow text keeps only the low byte of each character, so it must not hold any above 0xFF.
TBytes TextPiece(const std::u16string& text, bool wide) {
  TBytes out{uint8_t(wide ? 1 : 0)};
  for (char16_t c : text) {
    out.push_back(uint8_t(c));
    if (wide) out.push_back(uint8_t(c >> 8));
  }
  return out;
}

TBytes TwoRuns(uint16_t length) {
  TBytes runs(16, 0);
  // The first 8-byte run starts at character 0, the second at the end of the text.
  runs[8] = uint8_t(length);
  runs[9] = uint8_t(length >> 8);
  return runs;
}

TBytes TxoRecords(const std::u16string& text, bool wide) {
  TBytes txo(18, 0);
  txo[0] = 0x12;
  // Counts characters, not bytes, so it is the same for both widths.
  txo[10] = uint8_t(text.size());
  txo[11] = uint8_t(text.size() >> 8);
  txo[12] = 16;
  return Concat({Rec(RecordId::Txo, txo), Rec(RecordId::Continue, TextPiece(text, wide)),
                 Rec(RecordId::Continue, TwoRuns(static_cast<uint16_t>(text.size())))});
}

std::vector<size_t> ClientAtomEnds(const TBytes& drawing) {
  std::vector<size_t> ends;
  size_t at = 0;
  while (at + 8 <= drawing.size()) {
    const uint16_t word = static_cast<uint16_t>(drawing[at] | (drawing[at + 1] << 8));
    const uint16_t type = static_cast<uint16_t>(drawing[at + 2] | (drawing[at + 3] << 8));
    const size_t length =
        drawing[at + 4] | (drawing[at + 5] << 8) | (drawing[at + 6] << 16) | (size_t(drawing[at + 7]) << 24);
    // Only the header of a container is skipped, so its children are visited next; an atom is
    // skipped whole.
    if ((word & 0x000F) == 0x000F) {
      at += 8;
      continue;
    }
    at += 8 + length;
    if (type == EscherType::ClientData || type == EscherType::ClientTextBox) ends.push_back(at);
  }
  return ends;
}

TBytes CutSheetDrawing(const TBytes& drawing, const std::vector<TBytes>& clients) {
  const std::vector<size_t> ends = ClientAtomEnds(drawing);
  TBytes out;
  size_t from = 0;
  // With fewer clients than client atoms, the rest of the drawing stays together in the last
  // record.
  for (size_t i = 0; i < ends.size() && i < clients.size(); ++i) {
    out =
        Concat({out, Rec(RecordId::MsoDrawing, TBytes(drawing.begin() + from, drawing.begin() + ends[i])), clients[i]});
    from = ends[i];
  }
  if (from < drawing.size())
    out = Concat({out, Rec(RecordId::MsoDrawing, TBytes(drawing.begin() + from, drawing.end()))});
  return out;
}

std::unique_ptr<TDrawing> LoadSheetDrawing(const TBytes& records, TDrawingGroup& group, TLookAheadHeader* next) {
  TMemoryRecordInput input(records);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  auto drawing = std::make_unique<TDrawing>(group);
  auto first = ReadNextRecord(input, header);
  drawing->Load(input, header, {}, std::move(first));
  if (next) *next = header;
  return drawing;
}

}  // namespace nuv2xls::test
