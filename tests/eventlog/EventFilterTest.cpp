/*
 * Tests event filter files from the file name to the verdict on a single log record. Most cases
 * write a small INI text into a temporary folder, load it into a filter and then check the
 * resulting masks, class checks and pattern lists, or pass hand-made records through it. Loading
 * builds on the state the filter already has, so the order of loads within a test matters and a
 * case that needs a clean start makes a new fixture. Further cases go through the log view, save a
 * filter and compare the file's exact bytes, or feed the pattern matcher expressions that must
 * fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "EventTestSupport.h"
#include "eventlog/EventFilterFile.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "support/RecordingPrinter.h"

namespace nuv2xls::test {
namespace {

// A folder of its own for each instance, deleted with its contents on destruction, so tests cannot
// see each other's files.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-filter-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the pattern is a
    // modifiable string.
    path_ = mkdtemp(pattern.data());
  }
  ~TTempFolder() {
    // The error_code overload reports a failed removal through its argument, where the other would
    // throw out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    // Lets a name carry subfolders, as in Reports/Filters/x.flt; folders that exist already are
    // left as they are.
    std::filesystem::create_directories((path_ / name).parent_path());
    // Binary mode keeps the \r\n line ends as given. The stream is a temporary, so the file is
    // flushed and closed before its path is returned.
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The order matters: digit n of a ClassesChecks string belongs to entry n here. Number 7 appears
// twice on purpose, so that tests can tell which of the two entries decides.
StatusClassCatalogue FiveClasses() {
  StatusClassCatalogue c;
  c.Add("(не указано)", 0);
  c.Add("Выключатели", 3);
  c.Add("Насосы", 7);
  c.Add("Задвижки", 9);
  c.Add("Насосы-дубль", 7);
  return c;
}

// The fixed date, 1 February 2024, lies inside the period that TLoaded::Passes sets, so the time
// test does not reject these records.
TEventLogRecord Record(uint16_t type, const char* address, const char* name, int32_t classNumber = -1) {
  TEventLogRecord r;
  r.Time = EncodeDate(2024, 2, 1);
  r.EventCode = type;
  r.Importance = 3;
  r.AddressText = address;
  r.NameText = name;
  r.ClassNumber = classNumber;
  return r;
}

// A filter after loading one file's text.
struct TLoaded {
  StatusClassCatalogue Classes = FiveClasses();
  // Must stay below Classes: members are initialised in declaration order, and the filter is
  // constructed from the catalogue.
  TfrmEventFilter Filter{Classes};
  TTempFolder Folder;
  // Overwrites the same file on each call but does not reset the filter, so a second Load shows
  // what is inherited from the first.
  bool Load(const std::string& text) { return ReadFilterFile(Filter, Folder.Write("f.flt", text)); }
  bool Passes(TEventLogRecord r) {
    // The period is set again before each check, because applying the controls replaces it with
    // 1970 to 3000.
    Filter.StartTime = EncodeDate(2024, 1, 1);
    Filter.EndTime = EncodeDate(2025, 1, 1);
    return Filter.PassesFilter(r, true);
  }
};

TEST(FilterFile, NamesThatCouldLeaveTheFiltersFolderAreRefused) {
  EXPECT_EQ(FilterFilePath("/opt/n", "Аварии"), "/opt/n/Reports/Filters/Аварии.flt");
  EXPECT_EQ(FilterFilePath("/opt/n", "a.b c"), "/opt/n/Reports/Filters/a.b c.flt");
  // The last name is built with an explicit length of 3; from a plain literal the string would end
  // at the NUL and be just "a", a harmless name.
  for (const std::string& bad :
       std::vector<std::string>{"../x", "..", "a/b", "/etc/passwd", "a\\b", "x..y", std::string("a\0b", 3)}) {
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too;
    // ADD_FAILURE is reached when nothing was thrown.
    try {
      FilterFilePath("/opt/n", bad);
      ADD_FAILURE() << bad;
    } catch (const EFilterName& e) {
      EXPECT_NE(std::string(e.what()).find("Filter name must not hold"), std::string::npos);
    }
  }
}

// A new filter differs from one whose controls were applied: the type mask goes from 0xFFFF to
// 0xA03F, the importance mask from 7 to 14, and the class checks from empty to one digit for each
// of the five classes.
TEST(FilterFile, CreationStatesAndApplyControls) {
  StatusClassCatalogue classes = FiveClasses();
  TfrmEventFilter f(classes);
  EXPECT_EQ(f.TypeMask, 0xFFFF);
  EXPECT_EQ(f.ImportanceMask, 7);
  EXPECT_EQ(f.ClassChecksText, "");
  EXPECT_EQ(f.Controls.clbClasses.Items.size(), 5u);
  f.ApplyControls();
  EXPECT_EQ(f.TypeMask, 0xA03F);
  EXPECT_EQ(f.ImportanceMask, 14);
  EXPECT_EQ(f.StartTime, EncodeDate(1970, 1, 1));
  EXPECT_EQ(f.EndTime, EncodeDate(3000, 1, 1));
  EXPECT_EQ(f.ClassChecksText, "11111");
}

TEST(FilterFile, CasesOfTheFileTable) {
  // Expected values are easiest to read against the defaults 0xA03F, 14 and "11111". Unchecking
  // cbStatus clears bit 0 and gives 0xA03E; unchecking cbAlarm clears bit 1 and gives 0xA03D;
  // checking CheckBox5 adds bit 0 to the importance mask, 14 to 15. The ignored FormVersion of -1
  // leaves the creation state, 0xFFFF, 7 and no checks.
  struct {
    const char* Title;
    const char* Text;
    uint16_t TypeMask, ImportanceMask;
    const char* Checks;
  } cases[] = {
      {"only cbStatus off, no FormVersion", "[EventFilter]\r\ncbStatus_Checked=False\r\n", 0xA03E, 14, "11111"},
      {"ClassesChecks 101", "[EventFilter]\r\nClassesChecks=101\r\n", 0xA03F, 14, "10111"},
      {"checks ignore letter case, other words leave them",
       "[eventfilter]\r\nCBALARM_CHECKED=false\r\ncbControl_Checked=0\r\nCheckBox5_Checked=TRUE\r\n", 0xA03D, 15,
       "11111"},
      {"longer ClassesChecks is cut", "[EventFilter]\r\nClassesChecks=0000000\r\n", 0xA03F, 14, "00000"},
      {"every box off",
       "[EventFilter]\r\nFormVersion=0\r\ncbStatus_Checked=False\r\ncbAlarm_Checked=False\r\ncbControl_Checked="
       "False\r\n"
       "cbAcknowledge_Checked=False\r\ncbManualSet_Checked=False\r\ncbExtended_Checked=False\r\n"
       "CheckBox6_Checked=False\r\nCheckBox7_Checked=False\r\nCheckBox8_Checked=False\r\n",
       0, 0, "11111"},
      {"FormVersion -1 is ignored", "[EventFilter]\r\nFormVersion=-1\r\ncbStatus_Checked=False\r\n", 0xFFFF, 7, ""},
      {"FormVersion not a number counts as 0", "[EventFilter]\r\nFormVersion=x\r\ncbStatus_Checked=False\r\n", 0xA03E,
       14, "11111"},
  };
  for (const auto& c : cases) {
    // A new fixture for each row; with a shared one, boxes unchecked by one row would stay so in
    // the next.
    TLoaded t;
    t.Load(c.Text);
    EXPECT_EQ(t.Filter.TypeMask, c.TypeMask) << c.Title;
    EXPECT_EQ(t.Filter.ImportanceMask, c.ImportanceMask) << c.Title;
    EXPECT_EQ(t.Filter.ClassChecksText, c.Checks) << c.Title;
  }
}

TEST(FilterFile, ClassChecks) {
  TLoaded t;
  t.Load("[EventFilter]\r\nClassesChecks=0101\r\n");
  // Four digits for five classes: the fifth keeps its default check, so "0101" becomes "01011".
  EXPECT_EQ(t.Filter.ClassChecksText, "01011");
  EXPECT_FALSE(t.Passes(Record(1, "#TC1:1:1", "", 0)));  // class 0: "(не указано)", unchecked
  EXPECT_TRUE(t.Passes(Record(1, "#TC1:1:1", "", 3)));
  EXPECT_FALSE(t.Passes(Record(1, "#TC1:1:1", "", 7)));  // the first entry of number 7 decides
  EXPECT_TRUE(t.Passes(Record(1, "#TC1:1:1", "", 42)));  // not in the catalogue
  EXPECT_TRUE(t.Passes(Record(2, "#TT1:1:1", "", -1)));  // analog
}

TEST(FilterFile, ObjectAndExtendedPatterns) {
  TLoaded t;
  // The pattern is anchored at the start but open at the end, so both object 3 and object 30 of
  // #TC1:2: match, while #TC1:3: and the #TT address do not.
  t.Load("[EventFilter]\r\n[EventFilter.ObjectsList_Lines]\r\nCount=1\r\nItem0=^#TC1:2:\r\n");
  EXPECT_TRUE(t.Passes(Record(1, "#TC1:2:3", "")));
  EXPECT_TRUE(t.Passes(Record(4, "#TC1:2:30", "")));
  EXPECT_FALSE(t.Passes(Record(1, "#TC1:3:3", "")));
  EXPECT_FALSE(t.Passes(Record(2, "#TT1:2:3", "")));
  EXPECT_EQ(t.Filter.Controls.ObjectsList.Lines, std::vector<std::string>{"^#TC1:2:"});

  // With match area 1 the object's name is searched as well, so the include pattern is found in
  // "Насос 3".
  TLoaded area;
  area.Load(
      "[EventFilter]\r\nEnableExtFilter_Checked=True\r\nMatchArea_ItemIndex=1\r\n"
      "[EventFilter.IncludeList_Lines]\r\nCount=1\r\nItem0=Насос\r\n");
  EXPECT_TRUE(area.Passes(Record(1, "#TC9:9:9", "Насос 3")));
  EXPECT_FALSE(area.Passes(Record(1, "#TC9:9:9", "Задвижка")));
  area.Load("[EventFilter]\r\nMatchArea_ItemIndex=0\r\n");  // the include list is inherited
  // With area 0 the name no longer counts: the same record fails, and the next one passes because
  // the word is in its address.
  EXPECT_FALSE(area.Passes(Record(1, "#TC9:9:9", "Насос 3")));
  EXPECT_TRUE(area.Passes(Record(1, "#TC9:9:9 Насос", "x")));
  area.Load("[EventFilter]\r\nMatchArea_ItemIndex=x\r\n");
  EXPECT_EQ(area.Filter.MatchArea, 0);

  // The pattern expects address, space and name in one subject string. "Насос" is five letters but
  // ten UTF-8 bytes, so \w{5}$ fits only when characters are counted and Cyrillic counts as
  // letters. In the second name the "!" keeps $ from matching.
  TLoaded unicode;  // letters, classes and case under UTF and Unicode properties
  unicode.Load(
      "[EventFilter]\r\nEnableExtFilter_Checked=True\r\nMatchArea_ItemIndex=1\r\n"
      "[EventFilter.IncludeList_Lines]\r\nCount=1\r\nItem0=^#TC\\d+:\\d+:\\d+ \\w{5}$\r\n");
  EXPECT_TRUE(unicode.Passes(Record(1, "#TC1:2:3", "Насос")));
  EXPECT_FALSE(unicode.Passes(Record(1, "#TC1:2:3", "насос!")));
}

TEST(FilterFile, BlankLinesActAsAnEmptyList) {
  TLoaded t;
  t.Load(
      "[EventFilter]\r\nEnableExtFilter_Checked=True\r\n"
      "[EventFilter.IncludeList_Lines]\r\nCount=2\r\nItem0=\r\nItem1=\"  \"\r\n"
      "[EventFilter.ExcludeList_Lines]\r\nCount=3\r\nItem1=\" \t \"\r\n"
      "[EventFilter.ObjectsList_Lines]\r\nCount=1\r\nItem0=\r\n");
  EXPECT_TRUE(t.Passes(Record(1, "#TC1:2:3", "x")));
  // With no usable pattern the result is the last argument: false for the exclude list, so nothing
  // is excluded, and true for the include list, so everything is included.
  EXPECT_FALSE(MatchesAnyPattern("x", t.Filter.ExcludePatterns, false));
  EXPECT_TRUE(MatchesAnyPattern("x", t.Filter.IncludePatterns, true));
}

TEST(FilterFile, ExcludeAndApplyOrder) {
  TLoaded t;
  // The load succeeds despite the unclosed group, because a bad pattern raises its error when it
  // is matched, not when it is read.
  t.Load(
      "[EventFilter]\r\nEnableExtFilter_Checked=True\r\nApplyOrder_ItemIndex=1\r\n"
      "[EventFilter.IncludeList_Lines]\r\nCount=1\r\nItem0=(unclosed\r\n"
      "[EventFilter.ExcludeList_Lines]\r\nCount=1\r\nItem0=:5$\r\n");
  EXPECT_FALSE(t.Passes(Record(1, "#TC1:2:5", "")));  // excluded first: the bad include is not reached
  try {
    t.Passes(Record(1, "#TC1:2:6", ""));
    ADD_FAILURE() << "no regex error";
  } catch (const ERegExpr& e) {
    EXPECT_NE(std::string(e.what()).find("(unclosed"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("missing closing parenthesis"), std::string::npos) << e.what();
  }
  // Only the order changes; both lists are inherited. The record that was excluded before the bad
  // pattern was reached now meets that pattern first.
  t.Load("[EventFilter]\r\nApplyOrder_ItemIndex=0\r\n");
  EXPECT_THROW(t.Passes(Record(1, "#TC1:2:5", "")), ERegExpr);  // now the include test comes first
}

TEST(FilterFile, BadPatternFailsTheQuery) {
  TViewFixture f;
  // One event is needed so that the query has something to match the pattern against.
  f.Link.Events.push_back(TEventBytes("01.02.2024 10:00:00", 1, 1, 1, 2, 3));
  TEventLogView& view = f.Make();
  // The range runs backwards, which makes the expression invalid; assigning it is accepted and the
  // query throws.
  view.SelectionFilter.ObjectPatterns.Assign({"[z-a]"});
  EXPECT_THROW(view.ReqBtnClick(), ERegExpr);
}

TEST(FilterFile, HugeCountOrItemNumberCostsNothing) {
  TLoaded t;
  // The list is built from the items present, not by counting up to Count. Item01 is not taken as
  // item 1, so "x" is the one line left.
  t.Load("[EventFilter]\r\n[EventFilter.ExcludeList_Lines]\r\nCount=2000000000\r\nItem3=x\r\nItem01=y\r\n");
  EXPECT_EQ(t.Filter.Controls.ExcludeList.Lines, (std::vector<std::string>{"x"}));
  // Items far apart: the list holds the two present, the gaps cost nothing.
  t.Load(
      "[EventFilter]\r\nEnableExtFilter_Checked=True\r\n[EventFilter.ExcludeList_Lines]\r\nCount=2000000000\r\n"
      "Item1999999999=:7$\r\nItem5000000=:5$\r\n");
  // Lines are ordered by item number, not by their place in the file: 5000000 comes before
  // 1999999999.
  EXPECT_EQ(t.Filter.Controls.ExcludeList.Lines, (std::vector<std::string>{":5$", ":7$"}));
  EXPECT_FALSE(t.Passes(Record(1, "#TC1:2:5", "")));
  EXPECT_FALSE(t.Passes(Record(1, "#TC1:2:7", "")));
  EXPECT_TRUE(t.Passes(Record(1, "#TC1:2:6", "")));
}

// A catastrophic pattern fails its match at PCRE2's limit in a fraction of
// a second, with PCRE2's message; ordinary patterns on long texts match.
TEST(FilterFile, CatastrophicPatternFailsAtTheMatchLimit) {
  TPatternList list;
  list.Assign({"(a+)+$"});
  const auto start = std::chrono::steady_clock::now();
  try {
    // The "!" keeps $ from matching, so the matcher tries each way to split the 21 letters between
    // the two nested repeats, about 2^20 from the first position alone.
    list.MatchesAny(std::string(21, 'a') + "!", false);
    ADD_FAILURE() << "no match limit";
  } catch (const ERegExpr& e) {
    EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("(a+)+$"), std::string::npos) << e.what();
  }
  // Generous: the point is that it ends at all, not a time goal.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The counterpart: backtracking over 400 filler characters must stay within the limit, so this
  // fails if the limit is set too low.
  TPatternList ordinary;
  ordinary.Assign({"^#TC\\d+:\\d+:\\d+ .*(Насос|Задвижка)\\s+\\d+$"});
  EXPECT_TRUE(ordinary.MatchesAny("#TC1:2:3 " + std::string(400, 'x') + " Насос 12", false));
}

TEST(FilterFile, AbsentKeysAndEmptyListsInheritTheFilterBefore) {
  TLoaded t;
  t.Load(
      "[EventFilter]\r\ncbAlarm_Checked=False\r\nClassesChecks=01\r\n"
      "[EventFilter.ObjectsList_Lines]\r\nCount=1\r\nItem0=^#TC\r\n");
  t.Load("[EventFilter]\r\ncbStatus_Checked=False\r\n[EventFilter.ObjectsList_Lines]\r\nCount=0\r\n");
  // Both unchecked boxes count, the one from the first file and the one from the second: 0xA03F
  // without bits 1 and 0 is 0xA03C.
  EXPECT_EQ(t.Filter.TypeMask, 0xA03C);
  EXPECT_EQ(t.Filter.ClassChecksText, "01111");
  // Count=0 does not clear the list, so a file cannot remove inherited patterns this way.
  EXPECT_EQ(t.Filter.ObjectPatterns.Lines(), std::vector<std::string>{"^#TC"});
  // a missing file changes nothing but applies again
  EXPECT_TRUE(ReadFilterFile(t.Filter, t.Folder.File("none.flt")));
  EXPECT_EQ(t.Filter.TypeMask, 0xA03C);
}

TEST(FilterFile, LoadThroughTheViewPrintsPathAndClasses) {
  TTempFolder home;
  // The view finds Reports/Filters under this folder. The variable belongs to the whole process,
  // so it is set before the load and removed at the end of the test.
  setenv("NUV2XLS_HOME", home.Path().c_str(), 1);
  home.Write("Reports/Filters/Аварии.flt", "[EventFilter]\r\nClassesChecks=10\r\n");
  TViewFixture f;
  f.Catalogue.Add("Насосы", 7);
  TEventLogView& view = f.Make();
  TRecordingPrinter printer;
  view.LoadFilterFile("Аварии", printer);
  const std::string path = (home.Path() / "Reports/Filters/Аварии.flt").string();
  EXPECT_EQ(printer.Lines, (std::vector<std::string>{"Загружен фильтр: " + path, "Фильтр классов:",
                                                     "   - (не указано) = Да", "   - Насосы = Нет"}));
  // A file that is not there is not reported as loaded; the filter stays.
  printer.Lines.clear();
  view.LoadFilterFile("Выключатели", printer);
  const std::string missing = (home.Path() / "Reports/Filters/Выключатели.flt").string();
  EXPECT_EQ(printer.Lines,
            (std::vector<std::string>{"Файл фильтра не найден: " + missing + "; действует прежний фильтр",
                                      "Фильтр классов:", "   - (не указано) = Да", "   - Насосы = Нет"}));
  printer.Lines.clear();
  // Had this file been applied, "01" would have turned the last class to "Да"; the unchanged "Нет"
  // shows that it was ignored.
  home.Write("Reports/Filters/old.flt", "[EventFilter]\r\nFormVersion=-1\r\nClassesChecks=01\r\n");
  view.LoadFilterFile("old", printer);
  EXPECT_EQ(printer.Lines.back(), "   - Насосы = Нет");  // ignored: the checks as they were
  EXPECT_THROW(view.LoadFilterFile("../old", printer), EFilterName);
  unsetenv("NUV2XLS_HOME");
}

TEST(FilterFile, SavedFileLoadsBackTheSameFilter) {
  TLoaded a;
  TEventFilterControls& c = a.Filter.Controls;
  c.cbControl.Checked = false;
  c.CheckBox5.Checked = true;
  c.EnableExtFilter.Checked = true;
  c.cbExcludeReserve.Checked = true;
  c.ApplyOrder.ItemIndex = 1;
  c.MatchArea.ItemIndex = 1;
  // The empty middle line must survive saving: it appears below as Item1 with no value.
  c.IncludeList.Lines = {"Насос", "", "^#TT"};
  c.clbClasses.Checked[2] = false;
  // Set on the filter, not on the ObjectsList control, yet expected in the saved file.
  a.Filter.ObjectPatterns.Assign({"^#TC1:2:", "x"});
  const std::string path = a.Folder.File("saved.flt");
  ASSERT_TRUE(SaveFilterFile(a.Filter, path));
  // Brings a's masks in line with the edited controls, so that they can be compared with those b
  // gets from the file.
  a.Filter.ApplyControls();

  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared byte for byte, so key order, line ends and the blank lines between sections are
  // fixed. The empty exclude list has no section at all.
  EXPECT_EQ(text,
            "[EventFilter]\r\nFormVersion=0\r\ncbStatus_Checked=True\r\ncbAlarm_Checked=True\r\n"
            "cbControl_Checked=False\r\ncbAcknowledge_Checked=True\r\ncbManualSet_Checked=True\r\n"
            "cbExtended_Checked=True\r\nCheckBox5_Checked=True\r\nCheckBox6_Checked=True\r\nCheckBox7_Checked=True\r\n"
            "CheckBox8_Checked=True\r\nEnableExtFilter_Checked=True\r\nApplyOrder_ItemIndex=1\r\n"
            "MatchArea_ItemIndex=1\r\ncbExcludeReserve_Checked=True\r\nClassesChecks=11011\r\n\r\n"
            "[EventFilter.IncludeList_Lines]\r\nCount=3\r\nItem0=Насос\r\nItem1=\r\nItem2=^#TT\r\n\r\n"
            "[EventFilter.ObjectsList_Lines]\r\nCount=2\r\nItem0=^#TC1:2:\r\nItem1=x\r\n");

  StatusClassCatalogue classes = FiveClasses();
  TfrmEventFilter b(classes);
  ASSERT_TRUE(ReadFilterFile(b, path));
  EXPECT_EQ(b.TypeMask, a.Filter.TypeMask);
  EXPECT_EQ(b.ImportanceMask, a.Filter.ImportanceMask);
  EXPECT_EQ(b.ExcludeReserve, true);
  EXPECT_EQ(b.ExtFilterEnabled, true);
  EXPECT_EQ(b.ApplyOrder, 1);
  EXPECT_EQ(b.MatchArea, 1);
  EXPECT_EQ(b.IncludePatterns.Lines(), a.Filter.IncludePatterns.Lines());
  EXPECT_EQ(b.ObjectPatterns.Lines(), a.Filter.ObjectPatterns.Lines());
  EXPECT_EQ(b.ClassChecksText, "11011");

  // an emptied list is erased from the file on the next save
  a.Filter.Controls.IncludeList.Lines.clear();
  ASSERT_TRUE(SaveFilterFile(a.Filter, path));
  EXPECT_FALSE(TIniFile::Load(path).SectionExists("EventFilter.IncludeList_Lines"));
  // The missing folder makes the save return false; no exception is expected.
  EXPECT_FALSE(SaveFilterFile(a.Filter, a.Folder.File("no/such/folder.flt")));
}

TEST(FilterFile, Cp1251AndUtf8FilesGiveTheSameFilter) {
  const std::string text =
      "[EventFilter]\r\nEnableExtFilter_Checked=True\r\nMatchArea_ItemIndex=1\r\nClassesChecks=1011\r\n"
      "[EventFilter.IncludeList_Lines]\r\nCount=2\r\nItem0=Насос\r\nItem1=Задвижка №2\r\n"
      "[EventFilter.ExcludeList_Lines]\r\nCount=1\r\nItem0=резерв\r\n";
  TLoaded utf8, cp1251;
  utf8.Load(text);
  // The same text in a single-byte encoding, which the load has to recognise without being told.
  cp1251.Load(Utf8ToCp1251(text));
  EXPECT_EQ(cp1251.Filter.IncludePatterns.Lines(), utf8.Filter.IncludePatterns.Lines());
  EXPECT_EQ(cp1251.Filter.ExcludePatterns.Lines(), utf8.Filter.ExcludePatterns.Lines());
  EXPECT_EQ(cp1251.Filter.IncludePatterns.Lines()[1], "Задвижка №2");
  EXPECT_EQ(cp1251.Filter.ClassChecksText, utf8.Filter.ClassChecksText);
  EXPECT_EQ(cp1251.Filter.TypeMask, utf8.Filter.TypeMask);
  for (const char* name : {"Насос 1", "Задвижка №2", "Насос резерв", "Клапан"})
    EXPECT_EQ(cp1251.Passes(Record(1, "#TC1:1:1", name)), utf8.Passes(Record(1, "#TC1:1:1", name))) << name;
  // The loop above would also hold if both filters rejected everything, so the outcomes themselves
  // are checked: one name is included, and the other matches the include list but is excluded by
  // "резерв".
  EXPECT_TRUE(utf8.Passes(Record(1, "#TC1:1:1", "Задвижка №2")));
  EXPECT_FALSE(utf8.Passes(Record(1, "#TC1:1:1", "Насос резерв")));
}

}  // namespace
}  // namespace nuv2xls::test
