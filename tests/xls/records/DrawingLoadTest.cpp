// Loading drawings through their BIFF records, comment texts, and writing
// them back re-cut into MSODRAWING and CONTINUE records.
#include "DrawingTestUtil.h"

#include "support/DrawingStreamWalk.h"
#include "xls/records/EscherRecords.h"
#include "xls/records/MsObj.h"
#include "xls/records/RecordIds.h"

#include <gtest/gtest.h>

namespace nuv2xls::test {
namespace {

// Little-endian read with no bounds check: the caller must make sure that at + 1 is still inside
// bytes.
uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// (identifier, body length) of every record in a byte sequence.
std::vector<std::pair<uint16_t, uint16_t>> Layout(const TBytes& records) {
  // The loop needs only a whole 4-byte header to go on, so up to three stray bytes at the end are
  // ignored. A record with a body of 8224 bytes moves the position on by 8228. A body length that
  // runs past the end is still listed and then ends the loop.
  std::vector<std::pair<uint16_t, uint16_t>> layout;
  for (size_t at = 0; at + 4 <= records.size(); at += 4 + Word(records, at + 2))
    layout.emplace_back(Word(records, at), Word(records, at + 2));
  return layout;
}

// Builds a 12-byte body: row, column, a zero word, the object id at offset 6 and four zero bytes.
// The object id is what ties a note to the OBJ record carrying the same number.
TBytes NoteRecord(uint16_t row, uint16_t column, uint16_t objectId) {
  TBytes body;
  PutWord(body, row);
  PutWord(body, column);
  PutWord(body, 0);
  PutWord(body, objectId);
  body.resize(body.size() + 4, 0);
  return Rec(RecordId::Note, body);
}

// A sheet with two comments, objects 1 and 2. Members are initialised in the order they are
// declared, and Records is cut from Tree and Clients, so it has to stay last. Clients holds one
// entry for each client atom in tree order: every comment shape has a client data atom, which
// takes an OBJ, and then a text box atom, which takes a TXO with its CONTINUE records.
struct TTwoComments {
  TBytes Tree = SheetDrawingTree({CommentShape(1025), CommentShape(1026)});
  std::vector<TBytes> Clients = {ObjRecord(0x19, 1), TxoRecords(u"first", false), ObjRecord(0x19, 2),
                                 TxoRecords(u"Второй", true)};
  TBytes Records = CutSheetDrawing(Tree, Clients);
};

// The first text is stored in 8-bit and the second in 16-bit characters, so both widths go through
// the whole path from records to tree and back. The NOTE appended to the input is there only to
// show where loading stops.
TEST(DrawingLoad, TwoCommentsFindTheirTextsAndWriteBackAsRead) {
  TTwoComments sample;
  TDrawingGroup group;
  TLookAheadHeader next;
  const auto drawing = LoadSheetDrawing(Concat({sample.Records, NoteRecord(0, 1, 1)}), group, &next);
  EXPECT_EQ(next.Id, RecordId::Note);  // the drawing ends where its records end

  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 1)), u"first");
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 2)), u"Второй");
  EXPECT_EQ(FindClientByObjectId(*drawing, 3), nullptr);  // a NOTE without its object
  // CommentText turns a null client into an empty text, so a lookup that finds nothing can be
  // passed straight to it.
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 3)), u"");
  // Two OBJ and two TXO objects make four, while only the two comment shapes bring an anchor.
  // Shapes counts three because SheetDrawingTree puts a group shape, id 1024, ahead of them.
  EXPECT_EQ(drawing->RecordCaches().Objects.size(), 4u);
  EXPECT_EQ(drawing->RecordCaches().Anchors.size(), 2u);
  ASSERT_EQ(drawing->RecordCaches().Shapes.size(), 3u);
  EXPECT_EQ(drawing->RecordCaches().Shapes[0]->ShapeId(), 1024u);

  const TBytes written = WriteDrawingRecords(*drawing);
  EXPECT_TRUE(written == sample.Records);
  // StoredSize has to agree with the bytes really written, record headers included.
  EXPECT_EQ(drawing->StoredSize(), static_cast<int64_t>(written.size()));
  // MSODRAWING, OBJ, MSODRAWING, TXO + 2 CONTINUE, twice; nothing follows the last text box.
  const std::vector<uint16_t> ids = {0x00EC, 0x005D, 0x00EC, 0x01B6, 0x003C, 0x003C,
                                     0x00EC, 0x005D, 0x00EC, 0x01B6, 0x003C, 0x003C};
  std::vector<uint16_t> got;
  for (const auto& [id, length] : Layout(written)) got.push_back(id);
  EXPECT_EQ(got, ids);
}

// Once an object's own records are complete, a following CONTINUE goes on with the drawing instead
// of the object. The writer does not keep that form: it starts each such piece with MSODRAWING, so
// the result equals sample.Records and not the input.
TEST(DrawingLoad, DrawingBytesInContinueRecordsAfterClientsComeOutAsMsoDrawing) {
  TTwoComments sample;
  const std::vector<size_t> ends = ClientAtomEnds(sample.Tree);
  // The pieces below index ends[0] to ends[3]. The last text box is also the last atom of the
  // tree, so ends[3] equals the tree's size and no bytes are left over.
  ASSERT_EQ(ends.size(), 4u);
  const auto piece = [&](size_t from, size_t to) {
    return TBytes(sample.Tree.begin() + from, sample.Tree.begin() + to);
  };
  // The second and fourth pieces ride in CONTINUE records after the OBJ, the
  // third after the TXO's text and runs.
  const TBytes records = Concat({Rec(RecordId::MsoDrawing, piece(0, ends[0])), sample.Clients[0],
                                 Rec(RecordId::Continue, piece(ends[0], ends[1])), sample.Clients[1],
                                 Rec(RecordId::Continue, piece(ends[1], ends[2])), sample.Clients[2],
                                 Rec(RecordId::Continue, piece(ends[2], ends[3])), sample.Clients[3]});
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(records, group);
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 1)), u"first");
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 2)), u"Второй");
  const TBytes written = WriteDrawingRecords(*drawing);
  EXPECT_TRUE(written == sample.Records);
  EXPECT_EQ(drawing->StoredSize(), static_cast<int64_t>(written.size()));
}

// Whether a CONTINUE after a TXO is text or drawing depends on the character count in the TXO.
// With a count of zero there are no text and run records to expect, so the bytes go to the
// drawing; reading them as text would lose the second comment's shape.
TEST(DrawingLoad, TextBoxWithoutCharactersTakesItsContinueRecordsAsDrawingBytes) {
  TTwoComments sample;
  const std::vector<size_t> ends = ClientAtomEnds(sample.Tree);
  // All 18 bytes are zero, which includes the character count at offset 10 and the length of the
  // runs at offset 12.
  TBytes emptyTxo(18, 0);
  // The first comment's TXO has no text; its CONTINUE carries the drawing
  // bytes up to the second comment's client data atom.
  const TBytes cut = Concat(
      {Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin(), sample.Tree.begin() + ends[0])), sample.Clients[0],
       Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin() + ends[0], sample.Tree.begin() + ends[1])),
       Rec(RecordId::Txo, emptyTxo),
       Rec(RecordId::Continue, TBytes(sample.Tree.begin() + ends[1], sample.Tree.begin() + ends[2])), sample.Clients[2],
       Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin() + ends[2], sample.Tree.end())), sample.Clients[3]});
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(cut, group);
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 1)), u"");
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 2)), u"Второй");
  // Differs from the input in one record: the piece from ends[1] to ends[2] comes out as
  // MSODRAWING where it was read from a CONTINUE.
  const TBytes expected =
      Concat({Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin(), sample.Tree.begin() + ends[0])), sample.Clients[0],
              Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin() + ends[0], sample.Tree.begin() + ends[1])),
              Rec(RecordId::Txo, emptyTxo),
              Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin() + ends[1], sample.Tree.begin() + ends[2])),
              sample.Clients[2], Rec(RecordId::MsoDrawing, TBytes(sample.Tree.begin() + ends[2], sample.Tree.end())),
              sample.Clients[3]});
  EXPECT_TRUE(WriteDrawingRecords(*drawing) == expected);
}

// Text and runs may each be spread over several CONTINUE records. The reader collects text until
// the TXO's character count is reached, here 5 + 3, and each piece states its own width in its
// first byte.
TEST(DrawingLoad, TextInPiecesOfBothWidthsAndItsRuns) {
  const TBytes tree = SheetDrawingTree({CommentShape(1025)});
  TBytes txo(18, 0);
  txo[10] = 8;   // "Hello" + "Мир"
  // Runs take 8 bytes each, so 24 bytes are three runs. They arrive as 16 + 8 bytes in two
  // CONTINUE records.
  txo[12] = 24;  // three runs
  const TBytes records = CutSheetDrawing(
      tree,
      {ObjRecord(0x19, 5), Concat({Rec(RecordId::Txo, txo), Rec(RecordId::Continue, TextPiece(u"Hello", false)),
                                   Rec(RecordId::Continue, TextPiece(u"Мир", true)),
                                   Rec(RecordId::Continue, TBytes(16, 0)), Rec(RecordId::Continue, TBytes(8, 0))})});
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(records, group);
  // The object id belongs to the OBJ, so the lookup gives the client data atom. The TXO hangs on
  // the text box atom beside it, which is reached through the common parent container.
  const auto* atom = FindClientByObjectId(*drawing, 5);
  EXPECT_EQ(CommentText(atom), u"HelloМир");
  const auto* textBox =
      dynamic_cast<const TEscherClientTextBoxRecord*>(atom->Parent->FindChild(EscherType::ClientTextBox));
  ASSERT_NE(textBox, nullptr);
  EXPECT_EQ(dynamic_cast<const TTXO*>(textBox->ClientObject())->Runs().size(), 3u);
  // Equality here means the cuts survive as well: the two text pieces keep their widths and the
  // runs stay split in two records.
  EXPECT_TRUE(WriteDrawingRecords(*drawing) == records);
}

// A record body holds at most 8224 bytes, so a longer drawing goes on in CONTINUE records.
TEST(DrawingLoad, LongDrawingIsWrittenInPiecesOf8224Bytes) {
  // The 16 bytes taken off are the two 8-byte headers, of the container and of the atom, which
  // makes the tree exactly 20000 bytes.
  const TBytes tree = EscherBox(EscherType::DgContainer, {EscherAtom(0xF122, TBytes(20000 - 16, 7))});
  ASSERT_EQ(tree.size(), 20000u);
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(Rec(RecordId::MsoDrawing, tree), group);
  // Three records are needed, each with a 4-byte header, hence the 12 extra bytes: 8224 + 8224 +
  // 3552 = 20000.
  EXPECT_EQ(drawing->StoredSize(), 20000 + 12);
  const TBytes written = WriteDrawingRecords(*drawing);
  const std::vector<std::pair<uint16_t, uint16_t>> layout = {{0x00EC, 8224}, {0x003C, 8224}, {0x003C, 3552}};
  EXPECT_EQ(Layout(written), layout);
  // The pieces join to the bytes read, and load back to the same drawing.
  const auto again = LoadSheetDrawing(written, group);
  EXPECT_TRUE(WriteDrawingRecords(*again) == written);
}

// Records are cut by byte count alone, even inside an atom's header. The first atom ends at 8 + 8
// + 8205 = 8221, so 3 bytes of the second atom's header fit before 8224. That atom has 18 bytes in
// all, which leaves 15 for the CONTINUE.
TEST(DrawingLoad, HeaderThreeBytesBeforeABoundaryIsSplitAroundIt) {
  const TBytes second = EscherAtom(0xF122, TBytes(10, 9));
  const TBytes tree = EscherBox(EscherType::DgContainer, {EscherAtom(0xF122, TBytes(8224 - 16 - 3, 1)), second});
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(Rec(RecordId::MsoDrawing, tree), group);
  const TBytes written = WriteDrawingRecords(*drawing);
  const std::vector<std::pair<uint16_t, uint16_t>> layout = {{0x00EC, 8224}, {0x003C, 15}};
  ASSERT_EQ(Layout(written), layout);
  // The 4 skips the MSODRAWING header; body bytes 8221 to 8223 are the start of the second atom.
  EXPECT_TRUE(TBytes(written.begin() + 4 + 8221, written.begin() + 4 + 8224) ==
              TBytes(second.begin(), second.begin() + 3));
  // The second 4 skips the header of the CONTINUE, after which the other 15 bytes follow.
  EXPECT_TRUE(TBytes(written.begin() + 4 + 8224 + 4, written.end()) == TBytes(second.begin() + 3, second.end()));
}

// A chart's records, from BOF to EOF, stand directly after the OBJ of its shape and before the
// next drawing bytes. Loading has to take the whole substream into that object, or the drawing
// would end at the BOF and the comment after it would be lost.
TEST(DrawingLoad, EmbeddedChartSubstreamTravelsWithItsShape) {
  const TBytes tree = SheetDrawingTree({EscherBox(EscherType::SpContainer, {EscherAtom(EscherType::Sp, TBytes(8, 0)),
                                                                            EscherAtom(EscherType::ClientData, {})}),
                                        CommentShape(1026)});
  // Three ends here: the first shape has only a client data atom, the comment has client data and
  // a text box.
  const std::vector<size_t> ends = ClientAtomEnds(tree);
  TBytes bof;
  PutWord(bof, 0x0600);
  PutWord(bof, 0x0020);
  bof.resize(16, 0);
  const TBytes chart = Concat({Rec(RecordId::Bof, bof), Rec(RecordId::ChartBegin, {}),
                               Rec(RecordId::ChartFbi, TBytes(10, 0)), Rec(RecordId::ChartBegin, {}),
                               Rec(RecordId::ChartEnd, {}), Rec(RecordId::ChartEnd, {}), Rec(RecordId::Eof, {})});
  // The same substream without its FBI record, which is not written back.
  const TBytes chartWritten =
      Concat({Rec(RecordId::Bof, bof), Rec(RecordId::ChartBegin, {}), Rec(RecordId::ChartBegin, {}),
              Rec(RecordId::ChartEnd, {}), Rec(RecordId::ChartEnd, {}), Rec(RecordId::Eof, {})});
  const auto piece = [&](size_t from, size_t to) { return TBytes(tree.begin() + from, tree.begin() + to); };
  // The drawing bytes after the chart ride in a CONTINUE after its EOF.
  const TBytes records = Concat({Rec(RecordId::MsoDrawing, piece(0, ends[0])), ObjRecord(5, 7), chart,
                                 Rec(RecordId::Continue, piece(ends[0], ends[1])), ObjRecord(0x19, 8),
                                 Rec(RecordId::MsoDrawing, piece(ends[1], ends[2])), TxoRecords(u"note", false)});
  TDrawingGroup group;
  const auto drawing = LoadSheetDrawing(records, group);
  const auto* chartObject = dynamic_cast<const TMsObj*>(FindClientByObjectId(*drawing, 7)->ClientObject());
  ASSERT_NE(chartObject, nullptr);
  ASSERT_NE(chartObject->Chart(), nullptr);
  // Of the seven records read, the two begin and two end records make up the count; BOF and EOF
  // are not part of it.
  EXPECT_EQ(chartObject->Chart()->Records().Count(), 4u);  // the FBI record is dropped
  EXPECT_EQ(CommentText(FindClientByObjectId(*drawing, 8)), u"note");
  const TBytes expected = Concat({Rec(RecordId::MsoDrawing, piece(0, ends[0])), ObjRecord(5, 7), chartWritten,
                                  Rec(RecordId::MsoDrawing, piece(ends[0], ends[1])), ObjRecord(0x19, 8),
                                  Rec(RecordId::MsoDrawing, piece(ends[1], ends[2])), TxoRecords(u"note", false)});
  const TBytes written = WriteDrawingRecords(*drawing);
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(drawing->StoredSize(), static_cast<int64_t>(written.size()));
}

// Loads the workbook's picture store first, then a sheet drawing whose shape refers to a picture
// by its number in that store.
TEST(DrawingLoad, PictureReferencesFollowThePictureStoreNumbering) {
  const TBytes groupTree = EscherBox(
      EscherType::DggContainer,
      {EscherAtom(EscherType::Dgg, TBytes(16, 0)),
       EscherBox(EscherType::BStoreContainer,
                 {EscherAtom(EscherType::BSE, TBytes(36, 1), 5), EscherAtom(EscherType::BSE, TBytes(36, 2), 5)}, 2)});
  // Group records may come as several MSODRAWINGGROUP records; they are
  // written as one with CONTINUE records.
  const size_t half = groupTree.size() / 2;
  const TBytes groupRecords =
      Concat({Rec(RecordId::MsoDrawingGroup, TBytes(groupTree.begin(), groupTree.begin() + half)),
              Rec(RecordId::MsoDrawingGroup, TBytes(groupTree.begin() + half, groupTree.end()))});
  TMemoryRecordInput input(groupRecords);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  TDrawingGroup group;
  // Load takes the first record already read, with header describing the one after it.
  group.Load(input, header, ReadNextRecord(input, header));
  ASSERT_NE(group.RecordCaches().PictureStore, nullptr);
  // Numbers count from one: the store has two entries, and 2 is the last.
  EXPECT_EQ(group.RecordCaches().PictureStore->Entry(2)->Number, 2u);
  EXPECT_TRUE(WriteDrawingRecords(group) == Rec(RecordId::MsoDrawingGroup, groupTree));

  // Each property is a 2-byte id and a 4-byte value. The Opt atom below carries the number of
  // properties as its instance, so its 2 must change when a property is added here.
  TBytes properties;
  PutWord(properties, 0x4104);  // picture reference
  PutDWord(properties, 2);
  PutWord(properties, 0x0080);
  PutDWord(properties, 2);
  const TBytes tree = SheetDrawingTree({EscherBox(
      EscherType::SpContainer, {EscherAtom(EscherType::Sp, TBytes(8, 0)), EscherAtom(EscherType::Opt, properties, 2),
                                EscherAtom(EscherType::ClientData, {})})});
  // The 0x007F record directly follows the OBJ and is loaded as that object's image data, so it
  // does not end the drawing.
  const TBytes records = Concat({CutSheetDrawing(tree, {ObjRecord(8, 3)}), Rec(0x007F, TBytes(20, 4))});
  const auto drawing = LoadSheetDrawing(records, group);
  const auto* picture = dynamic_cast<const TMsObj*>(FindClientByObjectId(*drawing, 3)->ClientObject());
  ASSERT_NE(picture->ImData(), nullptr);
  ASSERT_EQ(drawing->RecordCaches().ShapeProperties.size(), 1u);
  EXPECT_EQ(drawing->RecordCaches().ShapeProperties[0]->PropertyCount(), 2u);
  EXPECT_TRUE(WriteDrawingRecords(*drawing) == records);
}

TEST(DrawingLoad, ANeverLoadedDrawingHasNoSizeAndWritesNothing) {
  TDrawingGroup group;
  TDrawing drawing(group);
  EXPECT_EQ(drawing.StoredSize(), 0);
  EXPECT_TRUE(WriteDrawingRecords(drawing).empty());
  EXPECT_EQ(CommentText(FindClientByObjectId(drawing, 1)), u"");
}

}  // namespace
}  // namespace nuv2xls::test

namespace nuv2xls::test {
namespace {

// Loads a chart substream on its own, without a drawing around it, to check the order of its
// records and the callback.
TEST(DrawingLoad, ChartSubstreamKeepsItsRecordsInOrderAndLinksLabels) {
  TBytes bof;
  PutWord(bof, 0x0600);
  PutWord(bof, 0x0020);
  bof.resize(16, 0);
  const TBytes dimensions = Rec(RecordId::Dimensions, TBytes(14, 0));
  const TBytes label = Rec(RecordId::LabelSst, TBytes(10, 0));
  const TBytes codeName = Rec(RecordId::CodeName, {0, 0, 0});
  const TBytes records =
      Concat({Rec(RecordId::Bof, bof), dimensions, codeName, Rec(RecordId::ChartBegin, {}), label,
              Rec(RecordId::ChartFbi, TBytes(10, 0)), Rec(RecordId::ChartEnd, {}), Rec(RecordId::Eof, {})});
  TMemoryRecordInput input(records);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  // Load hands records to the callback, where a caller can link string table labels; the counter
  // shows that the single LABELSST arrives once.
  int labels = 0;
  TChartSubstream chart;
  chart.Load(
      input, header, [&](TBaseRecord& record) { labels += record.RecordId == RecordId::LabelSst; },
      ReadNextRecord(input, header));
  EXPECT_EQ(labels, 1);
  // The substream's EOF is the last record, so loading must have consumed all of the input.
  EXPECT_TRUE(header.AtStreamEnd);
  TMemoryRecordOutput output;
  chart.WriteTo(output);
  // DIMENSIONS stays where it was, CODENAME comes before EOF, FBI is dropped.
  const TBytes expected = Concat({Rec(RecordId::Bof, bof), dimensions, Rec(RecordId::ChartBegin, {}), label,
                                  Rec(RecordId::ChartEnd, {}), codeName, Rec(RecordId::Eof, {})});
  EXPECT_TRUE(output.Bytes == expected);
  // The size is that of the written form, so the dropped FBI record must not be counted.
  EXPECT_EQ(chart.StoredSize(), static_cast<int64_t>(expected.size()));
}

}  // namespace
}  // namespace nuv2xls::test
