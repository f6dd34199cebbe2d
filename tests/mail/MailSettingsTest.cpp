/*
 * Checks how mail settings are taken from INI text: the folder name a report path yields, the
 * match of that name against a semicolon list, the numbered recipient sections, the defaults, the
 * TLS choice by port and strict port parsing. Most tests parse a short literal with
 * TIniFile::Parse and compare the plain values that come back. One test instead loads the guide
 * and the packaged INI file from the source tree, so changing an example there can fail it.
 */
#include "mail/MailSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mail/MailErrors.h"
#include "platform/ErrorText.h"

namespace nuv2xls {
namespace {

// The name is the last folder before the file, and doubled slashes around it add no empty folder.
// A bare file name has no folder and gives an empty name, which ReportsNameTemplate matches to
// nothing.
TEST(ReportTemplateName, IsTheFolderHoldingTheReport) {
  EXPECT_EQ(ReportTemplateName("/opt/nuv2xls/Reports/Смена_h12_s8/20240305-08.xls"), "Смена_h12_s8");
  EXPECT_EQ(ReportTemplateName("/opt/nuv2xls/Reports//Сутки_d1//20240305.xls"), "Сутки_d1");
  EXPECT_EQ(ReportTemplateName("Сутки_d1/20240305.xls"), "Сутки_d1");
  EXPECT_EQ(ReportTemplateName("20240305.xls"), "");
  EXPECT_EQ(ReportTemplateName(""), "");
}

// Whole pieces are compared, so a list with "Сутки" does not take the template "Сутки_d1". Blanks
// inside the list are kept here; the INI reader trims only the ends of the whole value.
TEST(ReportsNameTemplate, SplitsAtSemicolonsAndComparesExactly) {
  struct TCase {
    const char* Reports;
    const char* Template;
    bool Named;
  } cases[] = {
      {"Смена;Сутки", "Смена", true},
      {"Смена;Сутки", "Сутки", true},
      {"Смена; Сутки", "Сутки", false},  // the blank stays part of the name
      {"Смена; Сутки", " Сутки", true},
      {";Сутки", "Сутки", true},
      {"Смена;;Сутки;", "Сутки", true},
      {"Сутки", "сутки", false},  // letter case counts
      {"Сутки", "Сутки_d1", false},
      {";;", "", false},  // empty pieces never match
      {"Смена", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReportsNameTemplate(c.Reports, c.Template), c.Named) << c.Reports << " / " << c.Template;
}

TEST(ReadRecipientSections, ReadsOneUpToTheSectionCountMinusOne) {
  // Four sections: EMail-1 to EMail-3 are looked at, so EMail-4 is never used.
  TIniFile ini = TIniFile::Parse(
      "[Main]\nHost=h\n"
      "[EMail-1]\nReports=A\nAddress=a@x\nSubject=S1\n"
      "[email-2]\nREPORTS = B \naddress=b@x\n"
      "[EMail-4]\nReports=A\nAddress=d@x\n");
  auto sections = ReadRecipientSections(ini);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].Name, "EMail-1");
  EXPECT_EQ(sections[0].Subject, "S1");
  // The name is built from the number and not copied from the file: the text above has [email-2],
  // the result says EMail-2.
  EXPECT_EQ(sections[1].Name, "EMail-2");
  EXPECT_EQ(sections[1].Reports, "B");
  EXPECT_EQ(sections[1].Address, "b@x");
}

// A section needs both keys. EMail-1 lacks an address and EMail-2 a report list, yet the search
// goes on to EMail-3, so an incomplete section does not hide the later ones.
TEST(ReadRecipientSections, SkipsSectionsWithoutReportsOrAddress) {
  TIniFile ini =
      TIniFile::Parse("[Main]\n[EMail-1]\nReports=A\n[EMail-2]\nAddress=b@x\n[EMail-3]\nReports=C\nAddress=c@x\n[X]\n");
  auto sections = ReadRecipientSections(ini);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].Name, "EMail-3");
  // With no sections the count minus one falls below zero, so the bound must not wrap round to a
  // huge unsigned number.
  EXPECT_TRUE(ReadRecipientSections(TIniFile{}).empty());
}

TEST(ReadMailSettings, MissingKeysReadEmpty) {
  TMailSettings s = ReadMailSettings(TIniFile::Parse("[MAIN]\nhost = smtp.local \nPort=25\nCAFile=/etc/site-ca.pem\n"));
  EXPECT_EQ(s.Host, "smtp.local");
  EXPECT_EQ(s.Port, "25");
  EXPECT_EQ(s.CaFile, "/etc/site-ca.pem");
  EXPECT_EQ(s.Login, "");
  EXPECT_EQ(s.Password, "");
  EXPECT_EQ(s.BodyText, "");
}

// A relay down over a long weekend still gets the reports: days, not hours.
TEST(ReadMailSettings, QueueKeepsTryingForDaysByDefaultAndTheBoundsAreSettable) {
  const TMailSettings defaults = ReadMailSettings(TIniFile::Parse("[Main]\nHost=h\nPort=25\n"));
  // 120 hours are five days. Attempts are unbounded by default, which leaves the hours as the
  // limit.
  EXPECT_EQ(defaults.RetryHours, 120);
  EXPECT_EQ(defaults.RetryAttempts, kUnboundedRetryAttempts);
  EXPECT_EQ(defaults.AdminAddress, "");
  const TMailSettings set = ReadMailSettings(
      TIniFile::Parse("[Main]\nRetryHours=240\nRetryAttempts=30\nAdminAddress=Админ <admin@example.ru>\n"));
  EXPECT_EQ(set.RetryHours, 240);
  EXPECT_EQ(set.RetryAttempts, 30);
  EXPECT_EQ(set.AdminAddress, "Админ <admin@example.ru>");
  EXPECT_EQ(ReadMailSettings(TIniFile::Parse("[Main]\nRetryAttempts=0\n")).RetryAttempts, 0);  // no queue
}

// The key has three states: 0 and 1 override the port, while an absent or empty value leaves the
// choice to the port. So "ImplicitTLS=" on 465 still means implicit TLS.
TEST(UsesImplicitTls, PortFourSixtyFiveImpliesItUnlessSet) {
  struct TCase {
    const char* Ini;
    int Port;
    bool Implicit;
  } cases[] = {
      {"", 465, true},
      {"", 25, false},
      {"", 587, false},
      {"ImplicitTLS=0\n", 465, false},
      {"ImplicitTLS=1\n", 2465, true},
      {"ImplicitTLS=\n", 465, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(UsesImplicitTls(ReadMailSettings(TIniFile::Parse(std::string("[Main]\n") + c.Ini)), c.Port), c.Implicit)
        << c.Ini << c.Port;
}

// A file that cannot be opened gives an empty string and no error, so each caller has to assert
// that it got text.
std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(NUV2XLS_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The mail settings the administrator's guide and the shipped file show are
// the ones read, under those names.
TEST(ReadMailSettings, KeysOfTheGuideAndTheShippedFileAreRead) {
  const std::string guide = SourceFile("docs/ADMIN.md");
  // The search includes [Main] so that another ini block of the guide is not taken. The opening
  // fence with its line end is 7 characters long, hence start + 7; the example ends before the
  // next fence.
  const size_t start = guide.find("```ini\n[Main]\n");
  ASSERT_NE(start, std::string::npos);
  const std::string example = guide.substr(start + 7, guide.find("```", start + 7) - start - 7);
  const TMailSettings g = ReadMailSettings(TIniFile::Parse(example));
  EXPECT_EQ(g.CaFile, "/etc/nuv2xls/site-ca.pem");
  EXPECT_FALSE(g.ImplicitTls.has_value());
  EXPECT_EQ(g.MessageTimeoutMs, 120000);
  EXPECT_EQ(g.RetryAttempts, kUnboundedRetryAttempts);
  EXPECT_EQ(g.RetryHours, 120);
  EXPECT_EQ(g.AdminAddress, "Администратор <admin@example.ru>");

  // The shipped file with its commented settings taken in.
  std::string shipped = SourceFile("packaging/nuv2xls.ini");
  ASSERT_FALSE(shipped.empty());
  for (const char* key :
       {"; CAFile=", "; ImplicitTLS=", "; RequireTLS=", "; RetryHours=", "; RetryAttempts=", "; AdminAddress="}) {
    const size_t at = shipped.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    // Drops the "; " in the string only, turning "; CAFile=" into an active "CAFile=" line. The
    // first occurrence is taken, so prose higher up in the file must not contain the same text.
    shipped.erase(at, 2);
  }
  const TMailSettings p = ReadMailSettings(TIniFile::Parse(shipped));
  EXPECT_EQ(p.CaFile, "/etc/nuv2xls/site-ca.pem");
  // The ImplicitTLS line is active by now, so it has to be shipped without a value for the port to
  // go on deciding.
  EXPECT_FALSE(p.ImplicitTls.has_value());
  EXPECT_EQ(p.RetryHours, 120);
  EXPECT_EQ(p.AdminAddress, "admin@example.ru");
}

// The range is 1 to 65535, digits only. The "$" hex form that TIniFile::ReadInteger accepts is
// refused here, and 99999999999, too big for 32 bits, must be rejected and not wrap into range.
TEST(ParsePort, AcceptsOnlyWholeDecimalPortNumbers) {
  EXPECT_EQ(ParsePort("25"), 25);
  EXPECT_EQ(ParsePort("65535"), 65535);
  for (const char* bad : {"", "0", "65536", "99999999999", "25a", "-25", "+25", "2 5", "0x19", "$19"}) {
    EXPECT_THROW(ParsePort(bad), EMailSettingsError) << bad;
  }
  try {
    ParsePort("smtp");
  } catch (const EMailSettingsError& e) {
    EXPECT_EQ(ExceptionClassName(e), "EMailSettingsError");
    EXPECT_STREQ(e.what(), "'smtp' is not a valid port number");
  }
}

}  // namespace
}  // namespace nuv2xls
