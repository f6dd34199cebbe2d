/*
 * Walks a workbook stream record by record, keeps what concerns drawings, then checks that it can
 * be measured, written and loaded again. The walk gathers one drawing group, the sheet names and
 * an entry for each substream other than the globals, with its drawing and notes. Sheet drawings
 * are built on the shared group, so the group has to outlive them. A disagreement in size or
 * content is thrown as std::logic_error, which lets a caller tell it from the errors of damaged
 * input.
 */
#include "support/DrawingStreamWalk.h"

#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordReader.h"
#include "xls/records/RecordStream.h"

#include <stdexcept>

namespace nuv2xls {

namespace {

// The look-ahead has already consumed the 4-byte header, so a record whose header was read up to
// position 104 starts at 100. At the end of the stream there is no header to step back over.
uint64_t RecordStart(const TMemoryRecordInput& input, const TLookAheadHeader& header) {
  return header.AtStreamEnd ? input.Position() : input.Position() - 4;
}

// BOUNDSHEET's sheet name: a short string at offset 6.
std::u16string BoundSheetName(const TBaseRecord& record) {
  // Byte 6 counts characters, and bit 0 of byte 7 says whether they take two bytes, low byte
  // first, or one. A body under 8 bytes gives an empty name, and a cut one gives the characters
  // that fit: 11 bytes claiming 5 wide characters yield one.
  const TRecordBody& body = record.Data();
  std::u16string name;
  if (body.size() < 8) return name;
  const size_t count = body[6];
  const bool wide = (body[7] & 1) != 0;
  for (size_t i = 0, at = 8; i < count; ++i) {
    if (at + (wide ? 2 : 1) > body.size()) break;
    name.push_back(wide ? char16_t(body[at] | (body[at + 1] << 8)) : char16_t(body[at]));
    at += wide ? 2 : 1;
  }
  return name;
}

}  // namespace

void TDrawingStreamWalk::Walk(std::span<const uint8_t> stream) {
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  // Points into an object owned through unique_ptr, so it stays valid when Sheets grows. Null
  // outside a sheet substream, which makes the branches below ignore stray records.
  TWalkedSheet* sheet = nullptr;
  bool inGlobals = false;
  while (!header.AtStreamEnd && header.Id != 0) {
    // Taken before the read, which moves both the position and the header on.
    const uint64_t start = RecordStart(input, header);
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(input, header);
    const uint16_t id = record->RecordId;
    if (id == RecordId::Bof) {
      const uint16_t type = static_cast<const TBOFRecord&>(*record).SubstreamType();
      inGlobals = type == TBOFRecord::GlobalsSubstream;
      sheet = nullptr;
      if (!inGlobals) {
        Sheets.push_back(std::make_unique<TWalkedSheet>());
        sheet = Sheets.back().get();
        sheet->SubstreamType = type;
      }
    } else if (id == RecordId::Eof) {
      sheet = nullptr;
      inGlobals = false;
    } else if (inGlobals && id == RecordId::BoundSheet) {
      SheetNames.push_back(BoundSheetName(*record));
    } else if (inGlobals && id == RecordId::MsoDrawingGroup) {
      Group.Load(input, header, std::move(record));
      // Load is given the input and header and may read further records, so the range ends where
      // the look-ahead stands afterwards.
      GroupRange = {start, RecordStart(input, header)};
    } else if (sheet && sheet->SubstreamType == TBOFRecord::WorksheetSubstream) {
      if (id == RecordId::MsoDrawing) {
        // Created at the first drawing record; later ones of the same sheet load into the same
        // object.
        if (!sheet->Drawing) sheet->Drawing = std::make_unique<TDrawing>(Group);
        sheet->Drawing->Load(input, header, {}, std::move(record));
        sheet->DrawingRange = {start, RecordStart(input, header)};
      } else if (id == RecordId::Note) {
        if (auto* note = dynamic_cast<TNoteRecord*>(record.get())) {
          // Released only once the cast has succeeded, so the note has exactly one owner at a
          // time.
          record.release();
          sheet->Notes.emplace_back(note);
        }
      }
    }
  }
}

std::vector<uint8_t> WriteDrawingRecords(const TDrawingTree& drawing) {
  TMemoryRecordOutput output;
  drawing.WriteTo(output);
  return std::move(output.Bytes);
}

std::unique_ptr<TDrawing> LoadDrawingRecords(std::span<const uint8_t> records, TDrawingGroup& group) {
  TMemoryRecordInput input(records);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  auto drawing = std::make_unique<TDrawing>(group);
  // Records that do not begin with a drawing give an empty drawing, which is also what a drawing
  // that wrote nothing loads back to.
  if (header.AtStreamEnd || header.Id != RecordId::MsoDrawing) return drawing;
  auto first = ReadNextRecord(input, header);
  drawing->Load(input, header, {}, std::move(first));
  return drawing;
}

void ExerciseDrawingLayer(std::span<const uint8_t> stream) {
  TDrawingStreamWalk walk;
  walk.Walk(stream);
  const auto written = WriteDrawingRecords(walk.Group);
  if (static_cast<int64_t>(written.size()) != walk.Group.StoredSize())
    throw std::logic_error("drawing group: written size differs from the measured size");
  for (const auto& sheet : walk.Sheets) {
    if (!sheet->Drawing) continue;
    // The text is dropped; the call is there to run the comment lookup on whatever the input held.
    for (const auto& note : sheet->Notes) (void)CommentText(*sheet->Drawing, *note);
    const auto first = WriteDrawingRecords(*sheet->Drawing);
    if (static_cast<int64_t>(first.size()) != sheet->Drawing->StoredSize())
      throw std::logic_error("drawing: written size differs from the measured size");
    // Loaded against the same group, whose own size check is finished by now. Comparing the bytes
    // of two writes needs no comparison of the drawings themselves.
    const auto again = LoadDrawingRecords(first, walk.Group);
    if (WriteDrawingRecords(*again) != first)
      throw std::logic_error("drawing: a written drawing loads back to another one");
  }
}

}  // namespace nuv2xls
