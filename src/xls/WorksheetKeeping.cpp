// Reading a worksheet's records as they are, in one pass, noting what the
// workbook needs of a sheet it does not take apart.
#include <algorithm>
#include <cstring>

#include "xls/Globals.h"
#include "xls/Worksheet.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RowBlocks.h"
#include "xls/records/SSTRecords.h"

namespace nuv2xls {

namespace {

// The whole records in rest, which starts with the body of the record the
// header announced, up to the sheet's EOF: where the last of them ends in
// rest (0: none), and where its body starts.
struct TRecordRun {
  size_t End = 0;
  size_t LastBody = 0;
  uint16_t LastId = 0;
};

TRecordRun WholeRecordsAhead(std::span<const uint8_t> rest, const TLookAheadHeader& header, int depth) {
  TRecordRun run;
  uint16_t id = header.Id;
  size_t length = header.Length;
  for (size_t body = 0;;) {
    // The sheet's EOF, a FILEPASS and a record cut short are the reader's.
    if ((id == RecordId::Eof && depth == 1) || id == RecordId::FilePass || body + length > rest.size()) return run;
    run = {body + length, body, id};
    if (id == RecordId::Bof) ++depth;
    if (id == RecordId::Eof) --depth;
    if (run.End + 4 > rest.size()) return run;  // the stream ends after it
    id = LittleWord(rest.data() + run.End);
    length = LittleWord(rest.data() + run.End + 2);
    body = run.End + 4;
  }
}

}  // namespace

// One pass of KeepRecords. Records in memory are taken in runs; others one
// by one into a buffer that grows in large steps (the bytes past Used are
// room). Runs of a stream held for the workbook's life stay where they lie:
// InPlace, while they follow one another there.
struct TWorkSheet::TKeeping {
  TKeeping(TWorkSheet& sheet, TRecordInput& stream, const TLookAheadHeader& header);

  uint8_t* Data() { return InPlace ? InPlace : Bytes.data(); }
  // The records so far into Bytes, which grow from then on.
  void OwnBytes();
  // The records read become the sheet's kept records.
  void Finish();
  // Takes the whole records that lie ahead in memory; false when there are none.
  bool TakeRun(TLookAheadHeader& header);
  // Takes the next record on its own.
  void TakeOne(TRecordInput& stream, TLookAheadHeader& header);
  // Notes what the workbook and the parser need of the record at Data()[at].
  void Note(size_t at, uint16_t id, size_t length);
  // Notes where the cell records stand.
  void NoteRegion(size_t at, uint16_t id, bool cellRecord);
  // Notes what the record holds for the workbook.
  void NoteContents(size_t at, uint16_t id, size_t length);

  TWorkSheet& Sheet;
  TKeptRecords& Kept;
  std::vector<uint8_t>& Bytes;
  TMemoryRecordInput* Memory;
  TBufferedRecordInput* Lasting;
  TSST& Strings;
  const size_t LoadedStrings;
  uint8_t* InPlace = nullptr;
  size_t Used = 0;
  int Depth = 1;  // BOF ... EOF nesting: embedded charts have their own
  bool Dropping = false;
  bool Keep = true;
  // Where the cell records stand: before them, among them, after them, or
  // also elsewhere (then they are taken apart as read, not in blocks).
  enum class TRegion { Before, Inside, After, Scattered } Region = TRegion::Before;
};

TWorkSheet::TKeeping::TKeeping(TWorkSheet& sheet, TRecordInput& stream, const TLookAheadHeader& header)
    : Sheet(sheet),
      Kept(*sheet.keptRecords_),
      Bytes(Kept.Owned),
      Memory(dynamic_cast<TMemoryRecordInput*>(&stream)),
      Lasting(sheet.lastingInput_ == &stream ? sheet.lastingInput_ : nullptr),
      Strings(sheet.globals_.SharedStrings()),
      LoadedStrings(Strings.LoadedCount()) {
  Kept.StreamOffset = header.Offset;
  if (!Memory) {
    // The last sheet has no BOUNDSHEET after it: the rest of the stream is its hint.
    constexpr uint64_t kMostHint = 64 << 20;
    Bytes.resize(sheet.sizeHint_ > 0 ? sheet.sizeHint_
                                     : static_cast<size_t>(std::min(stream.BytesLeft() + 8, kMostHint)));
  }
  sheet.regionBegin_ = sheet.regionEnd_ = 0;
}

void TWorkSheet::TKeeping::OwnBytes() {
  if (!InPlace) return;
  Bytes.assign(InPlace, InPlace + Used);
  InPlace = nullptr;
}

void TWorkSheet::TKeeping::Finish() {
  if (InPlace) {
    Kept.Bytes = std::span<uint8_t>(InPlace, Used);
    return;
  }
  Bytes.resize(Used);
  Kept.Bytes = std::span<uint8_t>(Bytes);
}

bool TWorkSheet::TKeeping::TakeRun(TLookAheadHeader& header) {
  const TRecordRun run = Memory ? WholeRecordsAhead(Memory->Rest(), header, Depth) : TRecordRun();
  if (run.End == 0) return false;
  const uint16_t id = header.Id;
  const uint8_t* rest = Memory->Rest().data();
  const uint8_t head[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(header.Length),
                           static_cast<uint8_t>(header.Length >> 8)};
  // The run with its first header, where it lies in the lasting stream.
  uint8_t* lying = Lasting && Memory->Position() >= 4 ? Lasting->MutableAt(Memory->Position() - 4) : nullptr;
  if (lying && std::memcmp(lying, head, 4) != 0) lying = nullptr;
  if (lying && (Used == 0 || (InPlace && InPlace + Used == lying))) {
    if (Used == 0) InPlace = lying;
  } else {
    OwnBytes();
    Bytes.resize(Used);
    Bytes.reserve(Used + 4 + run.End);
    Bytes.insert(Bytes.end(), head, head + 4);
    Bytes.insert(Bytes.end(), rest, rest + run.End);
  }
  const size_t end = Used + 4 + run.End;
  for (size_t at = Used; at < end; at += 4 + LittleWord(Data() + at + 2))
    Note(at, LittleWord(Data() + at), LittleWord(Data() + at + 2));
  Used = end;
  Memory->Seek(Memory->Position() + run.End);
  header.LastId = run.LastId;
  header.LastOffset = header.Offset + run.LastBody;
  header.Read += run.End;
  ReadLookAheadHeader(*Memory, header);
  return true;
}

void TWorkSheet::TKeeping::TakeOne(TRecordInput& stream, TLookAheadHeader& header) {
  const uint16_t id = header.Id;
  const size_t at = Used;
  OwnBytes();
  if (at + 8 + header.Length > Bytes.size()) Bytes.resize(std::max(2 * Bytes.size(), at + 8 + header.Length + 4096));
  Used += ReadRawRecord(stream, header, Bytes.data() + at);
  Note(at, id, Used - at - 4);
}

void TWorkSheet::TKeeping::Note(size_t at, uint16_t id, size_t length) {
  const bool cellRecord = IsCellRegionRecord(id) && id != RecordId::Continue;
  // Index records point into the stream as it was: they are not written,
  // as when the sheet is taken apart, and a dropped record's CONTINUE
  // records go with it.
  if (id != RecordId::Continue) Dropping = cellRecord ? id == RecordId::DbCell : IsDiscardedRecord(id);
  if (Dropping) Kept.NoteDropped(at, at + 4 + length);
  if (Depth == 1) NoteRegion(at, id, cellRecord);
  NoteContents(at, id, length);
}

void TWorkSheet::TKeeping::NoteRegion(size_t at, uint16_t id, bool cellRecord) {
  if (Region == TRegion::Before && BeginsCellRecords(id)) {
    Region = TRegion::Inside;
    Sheet.regionBegin_ = at;
  } else if (Region == TRegion::Inside && !cellRecord && id != RecordId::Continue) {
    Region = TRegion::After;
    Sheet.regionEnd_ = at;
  } else if (Region != TRegion::Inside && cellRecord) {
    Region = TRegion::Scattered;
  }
}

void TWorkSheet::TKeeping::NoteContents(size_t at, uint16_t id, size_t length) {
  uint8_t* body = Data() + at + 4;
  switch (id) {
    case RecordId::Bof: ++Depth; break;
    case RecordId::Eof: --Depth; break;
    case RecordId::LabelSst:
      // A string index outside the table, or a cell past the last column,
      // is the parser's to judge.
      if (KeptLabelValid(body, length, LoadedStrings)) {
        Strings.AddRef(Strings.LoadedEntry(LittleDWord(body + 6)));
        Kept.NoteLabel(at + 10, LittleDWord(body + 6));
      } else {
        Keep = false;
      }
      break;
    case RecordId::Formula:
    case RecordId::Formula4:
      // Formulas are saved marked for calculation on load, as parsed ones are.
      if (Depth == 1 && length >= 16) body[14] |= 0x02;
      break;
    case RecordId::Window2:
      if (Depth == 1 && length >= 2) Sheet.keptSelected_ = (LittleWord(body) & 0x0200) != 0;
      break;
    case RecordId::CodeName:
      if (Depth == 1) {
        Sheet.codeName_ = std::make_unique<TCodeNameRecord>(RecordId::CodeName, TRecordBody(body, length));
        Sheet.keptCodeName_ = true;
      }
      break;
    default: break;
  }
}

bool TWorkSheet::KeepRecords(TRecordInput& stream, TLookAheadHeader& header) {
  kept_ = true;
  keptRecords_ = std::make_unique<TKeptRecords>();
  TKeeping keeping(*this, stream, header);
  while (!header.AtStreamEnd) {
    if (header.Id == RecordId::Eof && keeping.Depth == 1) {
      keeping.Finish();
      if (keeping.Region == TKeeping::TRegion::Inside) regionEnd_ = keeping.Used;
      regionFits_ = keeping.Region == TKeeping::TRegion::Inside || keeping.Region == TKeeping::TRegion::After;
      eof_ = ReadNextRecord(stream, header, recordArena_);
      return keeping.Keep;
    }
    if (!keeping.TakeRun(header)) keeping.TakeOne(stream, header);
  }
  // The stream ends before the sheet's EOF: the parser says what follows.
  keeping.Finish();
  regionFits_ = false;
  return false;
}

}  // namespace nuv2xls
