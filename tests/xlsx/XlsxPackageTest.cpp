// Hostile and damaged packages are refused with the file's name and what is
// wrong; the facade over real workbooks; the corpus read back by openpyxl and
// LibreOffice (check_corpus.py).
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/Encoding.h"
#include "xlsx/WorkbookFile.h"
#include "xlsx/XLSXFile.h"
#include "xlsx/XlsxError.h"
#include "xlsx/ZipPackage.h"

using namespace nuv2xls;
namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) { return std::string(NUV2XLS_XLSX_FIXTURES) + "/" + name; }

// A fresh directory for one test, removed with everything in it when the object goes out of scope,
// which also happens when an ASSERT returns early.
class TTempDir {
 public:
  TTempDir() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/nuv2xls-xlsx-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TTempDir() { fs::remove_all(path_); }
  // Only joins the path; nothing is created.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A zip archive of the given entries (name, contents), made by libzip.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The ASSERTs here return from this helper alone. The calling test goes on, and its load of the
  // file then shows the failure.
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, contents] : entries) {
    // libzip keeps a pointer to the contents, not a copy, and the final 0 tells it not to free
    // them. They are read when zip_close writes the archive, so the entries must live until then.
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// The message a load of the file fails with; empty when it loads.
std::string LoadFailure(const std::string& path, const TZipLimits& limits = {}) {
  // A new facade for each call, so no state carries over between cases. Only EXlsxError becomes a
  // message; an exception of another type escapes and fails the test.
  TXLSXFile file(limits);
  file.CreateWorkbook();
  try {
    file.LoadFromFile(path);
  } catch (const EXlsxError& e) {
    return e.what();
  }
  return {};
}

// Names xl/workbook.xml as the main part. Several packages below use it without containing that
// part, so their expected message shows that the check on names or sizes comes before the search
// for the workbook.
const std::string kRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
    R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)";

}  // namespace

TEST(XlsxHostile, RefusedWithTheFileAndWhatIsWrong) {
  TTempDir dir;
  struct TCase {
    std::string File, Expected;
    TZipLimits Limits;
  };
  std::vector<TCase> cases = {
      {Fixture("duplicate-filename-case-insensitive.xlsx"),
       "entries \"xl/worksheets/sheet1.xml\" and \"xl/worksheets/Sheet1.xml\" have the same name (letter case aside)",
       {}},
      {Fixture("poc-xmlbomb.xlsx"),
       "has a damaged part \"xl/sharedStrings.xml\": it declares a document type (DTD), which a package part may not "
       "have",
       {}},
  };
  // Outside the package, by each way a name can lead there.
  for (const std::string name : {"../evil.xml", "/etc/evil.xml", "xl\\..\\evil.xml", "xl/../../evil.xml", "C:/x.xml"}) {
    // The number of cases so far makes each file name unique, from outside2.xlsx to outside6.xlsx.
    const std::string path = dir / ("outside" + std::to_string(cases.size()) + ".xlsx");
    MakeZip(path, {{"_rels/.rels", kRels}, {name, "<a/>"}});
    cases.push_back({path, "entry \"" + name + "\" lies outside the package", {}});
  }
  // A bomb: 8 MB of zeros deflate to a few KB.
  const std::string bomb = dir / "bomb.xlsx";
  // 8 << 20 is 8388608 bytes, tried against the default limits. The expected text stops before the
  // figures, so it does not depend on the compressed size.
  MakeZip(bomb, {{"_rels/.rels", kRels}, {"xl/zeros.xml", std::string(8 << 20, '\0')}});
  cases.push_back({bomb, "entry \"xl/zeros.xml\" expands ", {}});
  TZipLimits small;
  // One part of 2000 bytes against a limit of 1000 for a single part.
  small.MaxPartBytes = 1000;
  const std::string big = dir / "big.xlsx";
  MakeZip(big, {{"_rels/.rels", kRels}, {"xl/a.xml", std::string(2000, 'a')}});
  cases.push_back({big, "entry \"xl/a.xml\" expands to 2000 bytes, more than 1000", small});
  TZipLimits total;
  // Neither 2000-byte part exceeds this alone; their sum does, so this exercises the limit on the
  // whole package.
  total.MaxTotalBytes = 3000;
  const std::string many = dir / "many.xlsx";
  MakeZip(many, {{"_rels/.rels", kRels}, {"xl/a.xml", std::string(2000, 'a')}, {"xl/b.xml", std::string(2000, 'b')}});
  cases.push_back({many, "its entries expand to more than 3000 bytes", total});
  // An external entity, and damage.
  const std::string external = dir / "external.xlsx";
  // Expects the same refusal as the XML bomb: the document type declaration is the reason given,
  // whatever its entity points at.
  MakeZip(external,
          {{"_rels/.rels", kRels},
           {"xl/workbook.xml", R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                               R"(<workbook>&x;</workbook>)"}});
  cases.push_back({external, "declares a document type (DTD)", {}});
  const std::string truncated = dir / "truncated.xlsx";
  {
    std::ifstream in(Fixture("comments.xlsx"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A zip's central directory ends with a record at the very end of the file, so cutting the
    // last 100 bytes leaves an archive that cannot be opened.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() - 100);
  }
  cases.push_back({truncated, "is not a readable package: ", {}});
  const std::string noWorkbook = dir / "noworkbook.xlsx";
  // A valid zip with neither relationships nor a workbook.
  MakeZip(noWorkbook, {{"a.txt", "x"}});
  cases.push_back({noWorkbook, "it has no workbook part", {}});
  const std::string badXml = dir / "badxml.xlsx";
  // The sheets element is still open when workbook closes.
  MakeZip(badXml, {{"_rels/.rels", kRels}, {"xl/workbook.xml", "<workbook><sheets></workbook>"}});
  cases.push_back({badXml, "has a damaged part \"xl/workbook.xml\": mismatched tag (line 1)", {}});

  for (const TCase& c : cases) {
    const std::string message = LoadFailure(c.File, c.Limits);
    // Each message must hold both the quoted path and the reason. A file that loads gives an empty
    // message and fails both checks.
    EXPECT_NE(message.find("\"" + c.File + "\""), std::string::npos) << c.File << ": " << message;
    EXPECT_NE(message.find(c.Expected), std::string::npos) << c.File << ": " << message;
  }
}

TEST(XlsxFacade, NamesCommentsAndSheetsAsTheBuilderSeesThem) {
  TWorkbookFile file;
  file.CreateWorkbook();
  file.LoadFromFile(Fixture("templates/Сутки_d1.xlsx"));
  ASSERT_NE(dynamic_cast<TXLSXFile*>(file.Loaded()), nullptr);
  EXPECT_EQ(file.SheetLastRow(), 1048576);
  int btime = 0;
  // Defined names are numbered from 1, which leaves 0 free to mean not found.
  for (int i = 1; i <= file.DefinedNameCount(); ++i)
    if (file.DefinedNameText(i) == u"BTIME1") btime = i;
  ASSERT_NE(btime, 0);
  EXPECT_EQ(file.DefinedNameSheet(btime), 1);
  file.SelectSheet(1);
  EXPECT_EQ(Utf16ToUtf8(file.CellCommentText(file.DefinedNameFirstRow(btime), file.DefinedNameFirstColumn(btime))),
            "BTIME1:3600");
  EXPECT_EQ(file.CellCommentText(1, 100), u"");
  // Rows start at 1 too, so 0 is refused, while a cell that merely has no comment gives an empty
  // text.
  EXPECT_THROW(file.CellCommentText(0, 1), EXlsxError);
  EXPECT_THROW(file.DefinedNameText(0), EXlsxError);
  try {
    // One row past the last. The message counts from zero, so row 1048577 is reported as 1048576.
    file.PutCellValue(1048577, 1, TVariant(1.0));
    FAIL();
  } catch (const EXlsxError& e) {
    EXPECT_STREQ(e.what(), "Invalid Row (1048576)");
  }
  // Selecting sheet 0 does not throw by itself; the error comes with the first use of the sheet
  // and shows the zero-based index, -1.
  file.SelectSheet(0);
  try {
    file.PutCellValue(1, 1, TVariant(1.0));
    FAIL();
  } catch (const EXlsxError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
  file.ReleaseWorkbook();
  // The .xls template of the same name goes to the .xls facade: by content.
  TTempDir dir;
  // An .xls workbook under an .xlsx name: choosing the format by extension would give the wrong
  // answer here.
  const std::string disguised = dir / "disguised.xlsx";
  fs::copy_file(std::string(NUV2XLS_SOURCE_DIR) + "/examples/templates/Сутки_d1.xls", disguised);
  EXPECT_EQ(WorkbookFormatOf(disguised), TWorkbookFormat::Xls);
  EXPECT_EQ(WorkbookFormatOf(Fixture("SimpleMacro.xlsm")), TWorkbookFormat::Xlsx);
}

TEST(XlsxFacade, AChartSheetTakesNoValueAndASaveNeverOverwrites) {
  TTempDir dir;
  TXLSXFile file;
  file.CreateWorkbook();
  file.LoadFromFile(Fixture("WithChartSheet.xlsx"));
  int chart = 0;
  for (int s = 1; s <= file.SheetCount(); ++s)
    if (file.SheetKind(s) == TXlsxSheetKind::Chartsheet) chart = s;
  ASSERT_NE(chart, 0);
  file.SelectSheet(chart);
  // The value is dropped without an error, and the workbook must not count as modified because of
  // it.
  file.PutCellValue(1, 1, TVariant(1.0));
  EXPECT_FALSE(file.Modified());
  EXPECT_EQ(file.CellCommentText(1, 1), u"");
  const std::string out = dir / "out.xlsx";
  // Puts a file in the way; the save must fail with the message below instead of replacing it.
  std::ofstream(out) << "kept";
  try {
    file.SaveToFile(out);
    FAIL();
  } catch (const EXlsxError& e) {
    EXPECT_EQ(std::string(e.what()), "Can't write to file \"" + out + "\". Check it is not in use by another user");
  }
  fs::remove(out);
  file.SaveToFile(out);  // nothing set: every entry as read
  // Compares the unpacked contents entry by entry in archive order, so a different compression
  // would not matter but a reordered or altered part would.
  TZipPackage in(Fixture("WithChartSheet.xlsx")), saved(out);
  ASSERT_EQ(in.EntryCount(), saved.EntryCount());
  for (size_t i = 0; i < in.EntryCount(); ++i) EXPECT_EQ(in.Read(in.EntryName(i)), saved.Read(saved.EntryName(i)));
}

TEST(XlsxCorpus, ReportsReadBackByOpenpyxlAndLibreOfficeWithUntouchedPartsAsRead) {
  TTempDir dir;
  // The directory macros are string literals and join with the text beside them; the paths are
  // quoted for the shell.
  const std::string command = "/usr/bin/python3 '" NUV2XLS_SOURCE_DIR "/tests/xlsx/check_corpus.py' '" NUV2XLS_BIN_DIR
                              "' '" NUV2XLS_XLSX_FIXTURES "' '" +
                              dir / "work" + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Output longer than the buffer arrives in pieces and is joined. Reading to the end before
  // pclose keeps the script from blocking on a full pipe.
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  // The counts are fixed, so adding or removing a corpus report means changing this text.
  EXPECT_NE(output.find("28 reports written, 28 opened by LibreOffice, 0 findings"), std::string::npos) << output;
}

TEST(XlsxFacade, AThreadedCommentGivesItsFirstCommentsTextALegacyNoteItsRuns) {
  TTempDir dir;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string path = dir / "threaded.xlsx";
  // B2 has a legacy placeholder note as well as a thread of a comment and a reply. C3 has only a
  // legacy note, in two text runs with a phonetic run between them.
  MakeZip(path,
          {{"_rels/.rels", kRels},
           {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                   "\"><sheets><sheet name=\"Лист 1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                   "<definedNames><definedName name=\"LINK1\">'Лист 1'!$B$2</definedName>"
                                   "</definedNames></workbook>"},
           {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                                              rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
           {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
           {"xl/worksheets/_rels/sheet1.xml.rels",
            "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                "/comments\" Target=\"../comments1.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"http://schemas.microsoft.com/office/2017/10/relationships/threadedComment\" "
                "Target=\"../threadedComments/threadedComment1.xml\"/></Relationships>"},
           {"xl/comments1.xml",
            "<comments xmlns=\"" + main +
                "\"><commentList><comment ref=\"B2\"><text><t>[Threaded comment] Your version of Excel ...</t>"
                "</text></comment><comment ref=\"C3\"><text><r><t>LINK2:#TT1:</t></r><rPh><t>ふり</t></rPh>"
                "<r><t>2:3;NOTIME</t></r></text></comment></commentList></comments>"},
           {"xl/threadedComments/threadedComment1.xml",
            "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
            "<threadedComment ref=\"B2\" id=\"{1}\"><text>LINK1:#TT5:12:3;NOTIME</text></threadedComment>"
            "<threadedComment ref=\"B2\" id=\"{2}\" parentId=\"{1}\"><text>a reply</text></threadedComment>"
            "</ThreadedComments>"}});
  TXLSXFile file;
  file.CreateWorkbook();
  file.LoadFromFile(path);
  ASSERT_EQ(file.DefinedNameCount(), 1);
  EXPECT_EQ(file.DefinedNameSheet(1), 1);
  file.SelectSheet(1);
  // The thread's first comment wins over both the placeholder and the reply.
  EXPECT_EQ(Utf16ToUtf8(file.CellCommentText(2, 2)), "LINK1:#TT5:12:3;NOTIME");
  // The two runs join without a separator, "LINK2:#TT1:" and "2:3;NOTIME", and the phonetic text
  // stays out.
  EXPECT_EQ(Utf16ToUtf8(file.CellCommentText(3, 3)), "LINK2:#TT1:2:3;NOTIME");
}
