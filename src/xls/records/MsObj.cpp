/*
 * Builds the client data of a shape from its OBJ or TXO record and sorts out which of the
 * following records belong to it. An OBJ may pull a chart substream or a picture record from the
 * stream, while a TXO finds its text and runs in the CONTINUE records already chained to it.
 * Continuations left over after that are detached into Spill, where the drawing code can fetch
 * them as further drawing bytes. The parsed text and runs are for reading; writing goes through
 * the records themselves.
 */
#include "xls/records/MsObj.h"

#include "xls/records/RecordCast.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordStream.h"

#include <algorithm>

namespace nuv2xls {

TBaseClientData::~TBaseClientData() = default;

TMsObj::TMsObj(TRecordInput& stream, TLookAheadHeader& header, const TLabelSSTBinder& bindLabel,
               std::unique_ptr<TBaseRecord> obj)
    : Obj(TakeRecordAs<TObjRecord>(std::move(obj))) {
  const uint16_t objectType = Obj->ObjectType();
  if (objectType == TObjRecord::ChartObject) {
    // A chart OBJ has to be followed at once by the BOF of its substream, so anything else makes
    // the file invalid. A picture OBJ without IMDATA is accepted and leaves PictureData null.
    if (header.Id != RecordId::Bof || header.AtStreamEnd) ThrowFileInvalid();
    auto bof = ReadNextRecord(stream, header);
    EmbeddedChart = std::make_unique<TChartSubstream>();
    EmbeddedChart->Load(stream, header, bindLabel, std::move(bof));
  } else if (objectType == TObjRecord::PictureObject && header.Id == ImDataId && !header.AtStreamEnd) {
    PictureData = ReadNextRecord(stream, header);
  }

  const TRecordBody& body = Obj->Data();
  size_t at = 0;
  // Walks the sub-records, each a type word, a length word and the data: one at 0 with length 6
  // puts the next at 10. The loop condition keeps the subtraction below from wrapping, and a type
  // of 0 or a length past the body ends the walk without an error.
  while (at + 4 <= body.size()) {
    const uint16_t type = static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
    const size_t length = static_cast<size_t>(body[at + 2] | (body[at + 3] << 8));
    if (type == 0 || length > body.size() - at - 4) break;
    if (type == PictureFormulaSubRecord) PictureFormula = true;
    at += 4 + length;
  }

  Spill = Obj->DetachContinuation();
  // The OBJ's own continuation goes first; the chart is asked for its spill when the OBJ has none.
  if (!Spill && EmbeddedChart) Spill = EmbeddedChart->TakeDrawingSpill();
}

TMsObj::~TMsObj() = default;

// Has to count the same parts that WriteTo writes; Spill is in neither.
int64_t TMsObj::StoredSize() const {
  int64_t size = Obj->StoredSize();
  if (PictureData) size += PictureData->StoredSize();
  if (EmbeddedChart) size += EmbeddedChart->StoredSize();
  return size;
}

void TMsObj::WriteTo(TRecordOutput& stream) {
  Obj->WriteTo(stream);
  if (PictureData) PictureData->WriteTo(stream);
  if (EmbeddedChart) EmbeddedChart->WriteTo(stream);
}

TTXO::TTXO(std::unique_ptr<TBaseRecord> txo) : Txo(TakeRecordAs<TTXORecord>(std::move(txo))) {
  const uint16_t charCount = Txo->TextLength();
  const uint16_t runsLength = Txo->RunsLength();
  std::vector<TBaseRecord*> chain;
  for (TBaseRecord* piece = Txo->Continuation(); piece; piece = piece->Continuation()) chain.push_back(piece);
  if (chain.empty()) return;
  // Without text the whole chain is drawing data, and the runs length is not looked at.
  if (charCount == 0) {
    Spill = Txo->DetachContinuation();
    return;
  }

  // The text: each CONTINUE starts with an option byte (bit 0: 16-bit characters).
  size_t piece = 0;
  size_t left = charCount;
  BoxText.reserve(charCount);
  while (true) {
    if (piece >= chain.size()) ThrowErrorReadingRecord();
    const TRecordBody& bytes = chain[piece]->Data();
    // An empty CONTINUE has no option byte and is skipped; size() - 1 would wrap around on it.
    if (!bytes.empty()) {
      const bool wide = (bytes[0] & 1) != 0;
      const size_t width = wide ? 2 : 1;
      // The width can change from piece to piece. For 5 characters, a wide piece of 8 bytes gives
      // (8 - 1) / 2 = 3, and a narrow one of 3 bytes gives the other 2.
      const size_t take = std::min(left, (bytes.size() - 1) / width);
      for (size_t i = 0; i < take; ++i) {
        const size_t at = 1 + i * width;
        BoxText.push_back(wide ? static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8))
                               : static_cast<char16_t>(bytes[at]));
      }
      left -= take;
    }
    // Leaves before the increment, so that piece still names the CONTINUE in which the text ended.
    if (left == 0) break;
    ++piece;
  }

  // The runs, from the CONTINUE after the text's last one.
  size_t lastUsed = piece;
  // A run takes 8 bytes; a remainder is ignored, so a length of 20 gives 2 runs.
  const size_t runCount = runsLength / 8;
  if (runCount > 0) {
    if (piece + 1 >= chain.size()) ThrowErrorReadingRecord();
    TRecordCursor cursor{chain[piece + 1], 0};
    FormattingRuns.reserve(runCount);
    for (size_t i = 0; i < runCount; ++i) {
      uint8_t run[8];
      ReadChainBytes(cursor, sizeof run, run);
      TTXORun parsed;
      parsed.FirstChar = static_cast<uint16_t>(run[0] | (run[1] << 8));
      parsed.FontIndex = static_cast<uint16_t>(run[2] | (run[3] << 8));
      for (int b = 0; b < 4; ++b) parsed.Reserved[b] = run[4 + b];
      FormattingRuns.push_back(parsed);
    }
    while (chain[lastUsed] != cursor.Record) ++lastUsed;
  }
  // lastUsed is the record in which the text or, if there are runs, the last run ended; what hangs
  // behind it becomes Spill.
  Spill = chain[lastUsed]->DetachContinuation();
}

TTXO::~TTXO() = default;

}  // namespace nuv2xls
