// The drawings of the real fixtures: every comment's text as an independent
// reader (xlrd, through the sidecar files) sees it, and every drawing written
// back re-cut into MSODRAWING/CONTINUE records.
#include "RecordTestUtil.h"

#include "platform/Encoding.h"
#include "support/DrawingStreamWalk.h"
#include "xls/records/EscherRecords.h"
#include "xls/records/MsObj.h"
#include "xls/records/RecordError.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace nuv2xls::test {
namespace {

using TCommentKey = std::pair<std::string, std::string>;  // sheet, cell
using TComments = std::map<TCommentKey, std::string>;

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Fixture -> the comments xlrd read from it.
const std::map<std::string, TComments>& SidecarComments() {
  static const std::map<std::string, TComments> all = [] {
    const std::string listing =
        (std::filesystem::temp_directory_path() / ("nuv2xls-drawing-comments-" + std::to_string(::getpid()))).string();
    const std::string command = "/usr/bin/python3 '" + std::string(NUV2XLS_SOURCE_DIR) +
                                "/tests/xls/records/drawing_comments.py' '" + NUV2XLS_FIXTURES_DIR + "' > '" + listing +
                                "'";
    const int status = std::system(command.c_str());
    std::ifstream lines(listing);
    std::filesystem::remove(listing);
    if (status != 0 || !lines) throw std::runtime_error("reading the sidecar comments failed: " + command);
    std::map<std::string, TComments> result;
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      std::string field;
      while (std::getline(parts, field, '\t')) fields.push_back(field);
      if (fields.size() == 3) fields.push_back("");  // an empty text
      if (fields.size() != 4) continue;
      result[fields[0]][{FromHex(fields[1]), fields[2]}] = FromHex(fields[3]);
    }
    return result;
  }();
  return all;
}

bool HasSidecar(const std::string& fixture) {
  return std::filesystem::exists((std::filesystem::path(NUV2XLS_FIXTURES_DIR) / fixture).replace_extension(".json"));
}

std::string CellName(int row, int column) {
  std::string letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

uint16_t Word(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// The records of a drawing as they should come out, worked out from the
// records read without the drawing layer: drawing bytes that came in CONTINUE
// records after a client (OBJ, a TXO past its text and runs, a chart's EOF)
// begin a new MSODRAWING; the drawing group continues in CONTINUE records
// only; records the record layer drops (the chart FBI among them) go.
TBytes ExpectedRecut(const TBytes& read, bool group) {
  static const std::set<uint16_t> dropped = {0x00D7, 0x00ED, 0x00FF, 0x01C1, 0x020B, 0x1060};
  TBytes out;
  uint16_t previous = 0;  // the last record that was not a CONTINUE, as written
  size_t textLeft = 0;
  size_t runsLeft = 0;
  bool first = true;
  for (size_t at = 0; at + 4 <= read.size();) {
    uint16_t id = Word(read, at);
    const size_t length = Word(read, at + 2);
    const TBytes body(read.begin() + at + 4, read.begin() + at + 4 + length);
    at += 4 + length;
    if (id != 0x003C) {
      if (group && !first && id == 0x00EB)
        id = 0x003C;
      else if (dropped.count(id))
        continue;
      else
        previous = id;
      if (id == 0x01B6) {
        textLeft = Word(body, 10);
        runsLeft = textLeft == 0 ? 0 : Word(body, 12) / 8 * 8;
      }
    } else if (!group && previous != 0x00EC) {
      const bool textBoxPart = previous == 0x01B6 && (textLeft > 0 || runsLeft > 0);
      if (textBoxPart && textLeft > 0) {
        const size_t width = (body[0] & 1) ? 2 : 1;
        textLeft -= std::min(textLeft, (body.size() - 1) / width);
      } else if (textBoxPart) {
        runsLeft -= std::min(runsLeft, body.size());
      } else {
        id = 0x00EC;  // drawing bytes after a client
        previous = id;
      }
    }
    first = false;
    out.push_back(uint8_t(id));
    out.push_back(uint8_t(id >> 8));
    PutWord(out, static_cast<uint16_t>(length));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

struct TWalkedFixture {
  const TFixtureStream* Fixture;
  std::unique_ptr<TDrawingStreamWalk> Walk;
};

// Every BIFF8 fixture that is not encrypted, its drawings loaded once per run.
const std::vector<TWalkedFixture>& WalkedFixtures() {
  static const std::vector<TWalkedFixture> all = [] {
    std::vector<TWalkedFixture> result;
    for (const auto& fixture : FixtureWorkbookStreams()) {
      const TBytes& bytes = fixture.Bytes;
      const bool biff8 = bytes.size() >= 6 && bytes[4] == 0x00 && bytes[5] == 0x06;
      if (!biff8 || fixture.Name.find("encrypted_") != std::string::npos || RefusedByTheReader(fixture.Name)) continue;
      auto walk = std::make_unique<TDrawingStreamWalk>();
      try {
        walk->Walk(bytes);
      } catch (const std::exception& e) {
        ADD_FAILURE() << fixture.Name << ": " << e.what();
        continue;
      }
      result.push_back({&fixture, std::move(walk)});
    }
    return result;
  }();
  return all;
}

// The drawing bytes of a tree (headers and data, no BIFF framing) and the
// client records written after each client atom.
void FlattenTree(const TEscherRecord& record, TBytes& out) {
  PutWord(out, record.HeaderWord);
  PutWord(out, record.RecordType);
  PutDWord(out, record.DataLength);
  if (const auto* container = dynamic_cast<const TEscherContainerRecord*>(&record)) {
    for (size_t i = 0; i < container->ChildCount(); ++i) FlattenTree(*container->Child(i), out);
    return;
  }
  const auto& atom = dynamic_cast<const TEscherDataRecord&>(record);
  out.insert(out.end(), atom.Data().begin(), atom.Data().end());
  if (const auto* client = dynamic_cast<const TEscherClientDataRecord*>(&record)) {
    if (client->ClientObject()) {
      TMemoryRecordOutput records;
      client->ClientObject()->WriteTo(records);
      out.insert(out.end(), records.Bytes.begin(), records.Bytes.end());
    }
  }
}

TBytes Flatten(const TDrawingTree& drawing) {
  TBytes out;
  if (drawing.TopContainer()) FlattenTree(*drawing.TopContainer(), out);
  return out;
}

TEST(DrawingFixture, CommentTextsAsXlrdReadsThem) {
  const auto& sidecars = SidecarComments();
  int fixturesWithComments = 0;
  ASSERT_GE(WalkedFixtures().size(), 30u);
  for (const auto& [fixturePointer, walkPointer] : WalkedFixtures()) {
    const TFixtureStream& fixture = *fixturePointer;
    TDrawingStreamWalk& walk = *walkPointer;
    SCOPED_TRACE(fixture.Name);
    // Only a fixture with a sidecar says what an independent reader saw.
    if (!HasSidecar(fixture.Name)) continue;
    TComments ours;
    for (size_t i = 0; i < walk.Sheets.size(); ++i) {
      const auto& sheet = *walk.Sheets[i];
      ASSERT_LT(i, walk.SheetNames.size());
      for (const auto& note : sheet.Notes) {
        const std::u16string text = sheet.Drawing ? CommentText(*sheet.Drawing, *note) : u"";
        ours[{Utf16ToUtf8(walk.SheetNames[i]), CellName(note->Row(), note->Column())}] = Utf16ToUtf8(text);
      }
    }
    const auto expected = sidecars.find(fixture.Name);
    const TComments none;
    const TComments& theirs = expected == sidecars.end() ? none : expected->second;
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [key, text] : theirs) {
      SCOPED_TRACE(key.first + "!" + key.second);
      const auto found = ours.find(key);
      ASSERT_NE(found, ours.end());
      EXPECT_EQ(found->second, text);
    }
    fixturesWithComments += theirs.empty() ? 0 : 1;
  }
  EXPECT_GE(fixturesWithComments, 15);
}

TEST(DrawingFixture, DrawingsWrittenBackAsRead) {
  int drawings = 0;
  int identical = 0;
  ASSERT_GE(WalkedFixtures().size(), 30u);
  for (const auto& [fixturePointer, walkPointer] : WalkedFixtures()) {
    const TFixtureStream& fixture = *fixturePointer;
    TDrawingStreamWalk& walk = *walkPointer;
    SCOPED_TRACE(fixture.Name);

    if (walk.Group.IsLoaded()) {
      const TBytes written = WriteDrawingRecords(walk.Group);
      EXPECT_EQ(static_cast<int64_t>(written.size()), walk.Group.StoredSize());
      const TBytes read(fixture.Bytes.begin() + walk.GroupRange.Begin, fixture.Bytes.begin() + walk.GroupRange.End);
      EXPECT_TRUE(written == ExpectedRecut(read, true)) << "drawing group";
      identical += written == read;
    }
    for (size_t i = 0; i < walk.Sheets.size(); ++i) {
      const auto& sheet = *walk.Sheets[i];
      if (!sheet.Drawing) continue;
      SCOPED_TRACE("sheet " + std::to_string(i));
      ++drawings;
      const TBytes written = WriteDrawingRecords(*sheet.Drawing);
      EXPECT_EQ(static_cast<int64_t>(written.size()), sheet.Drawing->StoredSize());
      const TBytes read(fixture.Bytes.begin() + sheet.DrawingRange.Begin,
                        fixture.Bytes.begin() + sheet.DrawingRange.End);
      const TBytes expected = ExpectedRecut(read, false);
      EXPECT_EQ(written.size(), expected.size());
      EXPECT_TRUE(written == expected);
      identical += written == read;
      // Whatever the cut, the written records load back to the same drawing.
      std::unique_ptr<TDrawing> again;
      ASSERT_NO_THROW(again = LoadDrawingRecords(written, walk.Group));
      EXPECT_TRUE(Flatten(*again) == Flatten(*sheet.Drawing));
      EXPECT_TRUE(WriteDrawingRecords(*again) == written);
    }
  }
  EXPECT_GE(drawings, 30);
  // Most writers cut drawings the same way.
  EXPECT_GE(identical, 25);
}

TEST(DrawingFixture, ExerciseFunctionAcceptsEveryFixture) {
  for (const auto& walked : WalkedFixtures()) {
    SCOPED_TRACE(walked.Fixture->Name);
    EXPECT_NO_THROW(ExerciseDrawingLayer(walked.Fixture->Bytes));
  }
}

}  // namespace
}  // namespace nuv2xls::test
