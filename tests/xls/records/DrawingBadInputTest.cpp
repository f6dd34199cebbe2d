// Damaged drawings fail with the drawing layer's messages: no crash, no hang,
// no read outside a record.
#include "DrawingTestUtil.h"

#include "support/DrawingStreamWalk.h"
#include "xls/records/EscherRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

#include <gtest/gtest.h>

#include <random>

namespace nuv2xls::test {
namespace {

// Feeds damaged drawing records to the drawing layer and checks that each fails with one fixed
// message. The helpers below cut a valid drawing tree at chosen points and put the wrong record, a
// short one or none after the cut; LoadFailure then loads the bytes and returns the message. Later
// tests cover loading twice, writing after a failed load, a short OBJ that still loads, and random
// damage to real workbooks. A drawing alternates between pieces of its tree and the client records
// its atoms call for, so where a cut falls decides which message is due.
constexpr const char* FileInvalid = "Error reading Excel records. File invalid";
constexpr const char* EscherLoad = "Error loading Escher record";
constexpr const char* Unsupported = "The file has an unsupported drawing record";
constexpr const char* ReadingRecord = "Error reading record";

// Each call gets its own drawing group, so cases cannot affect each other. Only the record layer's
// exception is turned into text; any other type escapes and fails the test.
std::string LoadFailure(const TBytes& records) {
  TDrawingGroup group;
  try {
    LoadSheetDrawing(records, group);
  } catch (const EXlsRecordError& e) {
    return e.what();
  }
  return "loaded";
}

// Takes the bytes from "from" up to but not including "to"; both must lie within the tree.
TBytes Piece(const TBytes& tree, size_t from, size_t to) { return TBytes(tree.begin() + from, tree.begin() + to); }

// A 16-byte BIFF8 substream start. The callers use type 0x20 for a chart and 0x10 for a worksheet.
TBytes Bof(uint16_t type) {
  TBytes body;
  PutWord(body, 0x0600);
  PutWord(body, type);
  body.resize(16, 0);
  return Rec(RecordId::Bof, body);
}

// Builds a TXO promising a text length and a length of formatting runs in bytes; the promised data
// would follow in CONTINUE records. Only the low bytes are set, so both values must stay below
// 256.
TBytes Txo(uint16_t chars, uint16_t runsLength) {
  TBytes body(18, 0);
  body[10] = uint8_t(chars);
  body[12] = uint8_t(runsLength);
  return Rec(RecordId::Txo, body);
}

// One comment shape cut before its text box's TXO: MSODRAWING, OBJ, MSODRAWING.
TBytes UpToTextBox() {
  // The first end lies after the client data atom, where the OBJ belongs, and the second after the
  // text box atom, where the TXO belongs. Stopping there lets a case supply its own TXO or
  // something else.
  const TBytes tree = SheetDrawingTree({CommentShape(1025)});
  const auto ends = ClientAtomEnds(tree);
  return Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, ends[0])), ObjRecord(0x19, 1),
                 Rec(RecordId::MsoDrawing, Piece(tree, ends[0], ends[1]))});
}

// A drawing whose one shape is an embedded chart, up to its OBJ.
TBytes UpToChart() {
  const TBytes tree = SheetDrawingTree({EscherBox(
      EscherType::SpContainer, {EscherAtom(EscherType::Sp, TBytes(8, 0)), EscherAtom(EscherType::ClientData, {})})});
  return Concat({Rec(RecordId::MsoDrawing, tree), ObjRecord(5, 1)});
}

// Built from the inside out: the loop wraps an empty atom in one more container each time, so the
// stated depth is the number of containers around it.
TBytes Nested(int depth) {
  TBytes tree = EscherAtom(0xF122, {});
  for (int i = 0; i < depth; ++i) tree = EscherBox(0xF003, {tree});
  return tree;
}

struct TBadCase {
  const char* Name;
  TBytes Records;
  const char* Message;
};

TEST(DrawingBadInput, EachFailsWithItsMessage) {
  const TBytes tree = SheetDrawingTree({CommentShape(1025)});
  const auto ends = ClientAtomEnds(tree);
  const TBytes text = Rec(RecordId::Continue, TextPiece(u"abc", false));
  // A cell record, which has no place inside a drawing; it serves as the interruption in several
  // cases.
  const TBytes number = Rec(RecordId::Number, TBytes(14, 0));
  TBytes damagedChild = EscherBox(0xF002, {EscherAtom(0xF122, TBytes(8, 0))});
  // The container's header takes bytes 0-7, the atom's begins at 8 and its length field at 12. The
  // container still ends after the atom's real 8 bytes, so a claim of 100 runs past it.
  damagedChild[12] = 100;  // the atom claims 100 bytes
  // The message tells the kind of damage: a broken tree, a read past the data of a record, records
  // in the wrong order, or an atom whose client record does not follow. For example, Txo(10, 16)
  // followed by three characters runs out of text, while Txo(3, 32) has its text but only 16 of 32
  // bytes of runs.
  const std::vector<TBadCase> cases = {
      {"child longer than its container", Rec(RecordId::MsoDrawing, damagedChild), EscherLoad},
      {"MSODRAWING shorter than a drawing header", Rec(RecordId::MsoDrawing, TBytes(5, 0x0F)), ReadingRecord},
      {"header cut by the end of the drawing records", Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, 20))}),
       FileInvalid},
      {"drawing interrupted by another record", Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, 40)), number}),
       FileInvalid},
      {"drawing continued by MSODRAWINGGROUP",
       Concat(
           {Rec(RecordId::MsoDrawing, Piece(tree, 0, 40)), Rec(RecordId::MsoDrawingGroup, Piece(tree, 40, ends[0]))}),
       FileInvalid},
      {"client data atom followed by a TXO", Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, ends[0])), Txo(3, 16)}),
       Unsupported},
      {"client data atom followed by a cell", Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, ends[0])), number}),
       Unsupported},
      {"text box atom followed by an OBJ", Concat({UpToTextBox(), ObjRecord(0x19, 2)}), Unsupported},
      {"stream ends where a client is due", Rec(RecordId::MsoDrawing, Piece(tree, 0, ends[0])), Unsupported},
      {"client due while the MSODRAWING holds more bytes",
       Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, ends[0] + 4)), ObjRecord(0x19, 1)}), FileInvalid},
      {"TXO text longer than its CONTINUE records", Concat({UpToTextBox(), Txo(10, 16), text}), ReadingRecord},
      {"TXO runs without their CONTINUE record", Concat({UpToTextBox(), Txo(3, 16), text}), ReadingRecord},
      {"TXO runs longer than their CONTINUE records",
       Concat({UpToTextBox(), Txo(3, 32), text, Rec(RecordId::Continue, TBytes(16, 0))}), ReadingRecord},
      {"TXO text with no text records after an empty one",
       Concat({UpToTextBox(), Txo(3, 16), Rec(RecordId::Continue, {})}), ReadingRecord},
      {"TXO too short for its counts", Concat({UpToTextBox(), Rec(RecordId::Txo, TBytes(6, 0)), text}), FileInvalid},
      {"chart OBJ not followed by a BOF", Concat({UpToChart(), number}), FileInvalid},
      {"chart substream without EOF",
       Concat({UpToChart(), Bof(0x20), Rec(RecordId::ChartBegin, {}), Rec(RecordId::ChartEnd, {})}), FileInvalid},
      {"chart substream running into another BOF",
       Concat({UpToChart(), Bof(0x20), Rec(RecordId::ChartBegin, {}), Rec(RecordId::ChartEnd, {}), Bof(0x10),
               Rec(RecordId::Eof, {})}),
       FileInvalid},
      {"chart BEGIN that never closes",
       Concat({UpToChart(), Bof(0x20), Rec(RecordId::ChartBegin, {}), Rec(RecordId::ChartBegin, {}),
               Rec(RecordId::ChartEnd, {}), Rec(RecordId::Eof, {})}),
       FileInvalid},
      {"containers nested too deeply", Rec(RecordId::MsoDrawing, Nested(TEscherRecord::MaxDepth + 5)), EscherLoad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The left side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(LoadFailure(c.Records), c.Message);
  }
}

// The 50000 BEGIN records have neither END nor EOF. The load must end with the ordinary message,
// so nesting in the chart must not cost stack space without limit.
TEST(DrawingBadInput, DeepBeginNestingFailsWithoutExhaustingTheStack) {
  TBytes records = Concat({UpToChart(), Bof(0x20)});
  const TBytes begin = Rec(RecordId::ChartBegin, {});
  for (int i = 0; i < 50000; ++i) records.insert(records.end(), begin.begin(), begin.end());
  EXPECT_EQ(LoadFailure(records), FileInvalid);
}

TEST(DrawingBadInput, SecondDrawingInOneSheetOrSecondDrawingGroup) {
  const TBytes tree = EscherBox(0xF002, {EscherAtom(0xF122, TBytes(4, 0))});
  TDrawingGroup group;
  // Loads the same small tree into a sheet drawing or a drawing group, choosing the record
  // identifier to suit the target. The header has to be read first: ReadNextRecord takes the
  // record it describes and moves it on to the next, which is the state Load expects.
  auto load = [&](TDrawingTree& target) {
    const bool isGroup = dynamic_cast<TDrawingGroup*>(&target) != nullptr;
    const TBytes records = Rec(isGroup ? RecordId::MsoDrawingGroup : RecordId::MsoDrawing, tree);
    TMemoryRecordInput input(records);
    TLookAheadHeader header;
    ReadLookAheadHeader(input, header);
    auto first = ReadNextRecord(input, header);
    if (auto* drawing = dynamic_cast<TDrawing*>(&target))
      drawing->Load(input, header, {}, std::move(first));
    else
      static_cast<TDrawingGroup&>(target).Load(input, header, std::move(first));
  };
  TDrawing drawing(group);
  // The first load stands outside the try block, so a failure there is not mistaken for the
  // expected refusal of the second.
  load(drawing);
  try {
    load(drawing);
    ADD_FAILURE() << "second drawing loaded";
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), FileInvalid);
  }
  load(group);
  try {
    load(group);
    ADD_FAILURE() << "second drawing group loaded";
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), FileInvalid);
  }
}

TEST(DrawingBadInput, DrawingGroupContinuedByAnotherRecordFails) {
  const TBytes tree = EscherBox(0xF000, {EscherAtom(0xF006, TBytes(16, 0))});
  // The tree is 8 + 8 + 16 = 32 bytes. The cut at 20 falls 4 bytes into the atom's data, so the
  // group still needs 12 bytes when a sheet's MSODRAWING arrives, which may not continue it.
  const TBytes records = Concat(
      {Rec(RecordId::MsoDrawingGroup, Piece(tree, 0, 20)), Rec(RecordId::MsoDrawing, Piece(tree, 20, tree.size()))});
  TMemoryRecordInput input(records);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  TDrawingGroup group;
  try {
    group.Load(input, header, ReadNextRecord(input, header));
    ADD_FAILURE() << "loaded";
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), FileInvalid);
  }
}

TEST(DrawingBadInput, PartlyLoadedDrawingRefusesToBeWritten) {
  const TBytes tree = SheetDrawingTree({CommentShape(1025)});
  const TBytes records = Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, 40)), Rec(RecordId::Number, TBytes(14, 0))});
  TMemoryRecordInput input(records);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  TDrawingGroup group;
  TDrawing drawing(group);
  // The drawing outlives the failed load and holds a partial tree. Writing must refuse it, as half
  // a tree would give a damaged file.
  EXPECT_THROW(drawing.Load(input, header, {}, ReadNextRecord(input, header)), EXlsRecordError);
  try {
    WriteDrawingRecords(drawing);
    ADD_FAILURE() << "written";
  } catch (const EXlsRecordError& e) {
    EXPECT_STREQ(e.what(), "Escher record is not fully loaded");
  }
}

TEST(DrawingBadInput, ShortObjAndNoteBodiesDoNotReadOutsideThem) {
  const TBytes tree = SheetDrawingTree({CommentShape(1025)});
  const auto ends = ClientAtomEnds(tree);
  // Three bytes are too few for an OBJ's usual fields. The drawing still loads, the object counts
  // as id 0, and the short body is written back unchanged.
  const TBytes records =
      Concat({Rec(RecordId::MsoDrawing, Piece(tree, 0, ends[0])), Rec(RecordId::Obj, TBytes(3, 0x15)),
              Rec(RecordId::MsoDrawing, Piece(tree, ends[0], ends[1])), TxoRecords(u"x", false)});
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(records, group);
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 0)), u"x");  // the short OBJ has object id 0
  EXPECT_TRUE(WriteDrawingRecords(*drawing) == records);
}

// Random damage to real drawings: every outcome is a load, or a failure with
// the record layer's exception; a loaded drawing writes and loads back.
TEST(DrawingBadInput, DamagedFixtureDrawingsNeverCrash) {
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated. An extra
  // draw anywhere in the loop changes all later rounds.
  std::mt19937 random(4711);
  int loaded = 0;
  for (int round = 0; round < 160; ++round) {
    const TBytes& stream =
        FixtureStream(round % 2 ? "real/comments_and_shapes.xls" : "real/charts_embedded_chartsheet_comments.xls")
            .Bytes;
    // A fresh copy each round keeps the damage from piling up: a round overwrites 1 to 8 bytes,
    // and some may receive the value they already had.
    TBytes damaged = stream;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    try {
      // Counted only if the whole exercise returns. Exceptions of other types are not caught below
      // and fail the test.
      ExerciseDrawingLayer(damaged);
      ++loaded;
    } catch (const EXlsRecordError&) {}
  }
  // Without at least one success the rounds would have tested refusals alone and never the writing
  // and reloading of a damaged drawing.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace nuv2xls::test
