/*
 * Pins down the platform helpers the rest of the program builds on: code page and UTF conversion,
 * day-number dates, Russian number and date forms, the INI reader and writer, and the stream
 * printer. The tests up to the INI ones work on values in memory. The printer test writes to a
 * temporary file and changes JOURNAL_STREAM for the whole process, so it clears the variable at
 * its end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/DateTime.h"
#include "platform/Encoding.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "platform/Printer.h"

using namespace nuv2xls;

TEST(Encoding, CodePagesRoundTripCyrillic) {
  const std::string text = "Насос №1 ёЁ";
  EXPECT_EQ(Cp1251ToUtf8(Utf8ToCp1251(text)), text);
  EXPECT_EQ(Cp866ToUtf8(Utf8ToCp866("Оператор")), "Оператор");
  EXPECT_EQ(Cp866ToUtf8("\x8e\xaf\xa5\xe0"), "Опер");
  // The euro sign is the single byte 88 in code page 1251. The cut-off sequence E2 82 gives one
  // question mark for each of its bytes.
  EXPECT_EQ(Utf8ToCp1251("€x\xe2\x82"), std::string("\x88x??"));
}

TEST(Encoding, Utf16AndInvalidInput) {
  // The clef lies beyond U+FFFF, so it takes a surrogate pair in UTF-16 and has to come back as
  // one character.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("Щ𝄞a")), "Щ𝄞a");
  EXPECT_EQ(Utf8ToUtf16("\xff"), u"\xfffd");
  // A high surrogate with no partner becomes U+FFFD, the bytes EF BF BD, and the "x" after it is
  // kept.
  EXPECT_EQ(Utf16ToUtf8(u"\xd800x"), "\xEF\xBF\xBDx");
  // C0 80 is an overlong form of zero and ED A0 80 encodes a surrogate; UTF-8 forbids both.
  EXPECT_FALSE(IsValidUtf8("\xc0\x80"));
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));
  // These bytes are not valid UTF-8 and are read as code page 1251. Text behind a UTF-8 byte order
  // mark stays UTF-8 and loses the mark.
  EXPECT_EQ(DecodeWindowsText("\xcd\xe0\xf1\xee\xf1"), "Насос");
  EXPECT_EQ(DecodeWindowsText("\xEF\xBB\xBFНасос"), "Насос");
  // "Ж" takes two bytes, so a limit of 3 would cut it in half; the prefix ends before it, at 2
  // bytes.
  EXPECT_EQ(Utf8Prefix("ab\xd0\x96", 3), "ab");
}

TEST(DateTime, EncodeDecodeAndFormat) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2024, 3, 5), 45356.0);
  // The whole part counts days from 30 December 1899 and the fraction is the time of day. Most
  // milliseconds have no exact binary fraction, so decoding has to round, or 3 ms could come back
  // as 2.
  TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(9, 45, 7, 3);
  TDateParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Hour, 9);
  EXPECT_EQ(p.Minute, 45);
  EXPECT_EQ(p.Second, 7);
  EXPECT_EQ(p.MSec, 3);
  // Minutes are "nn", since "mm" is the month. Single letters give no leading zero, and quoted
  // text is copied as it stands.
  EXPECT_EQ(FormatDateTime("yyyymmdd-hh-nn", t), "20240305-09-45");
  EXPECT_EQ(FormatDateTime("d.m.yy h:n:s.zzz 'x'", t), "5.3.24 9:45:7.003 x");
  // 23:59:59.9996 rounds into the next day.
  EXPECT_EQ(FormatDateTime("yyyymmdd hh:nn:ss", EncodeDate(2024, 2, 28) + 0.99999999999), "20240229 00:00:00");
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
}

TEST(FormatSettings, RussianForms) {
  const auto& fs = TFormatSettings::Russian();
  TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(9, 5, 7);
  // DateTimeToStr leaves the hour without a leading zero and drops the time at midnight, while
  // TimeText writes the hour with two digits.
  EXPECT_EQ(fs.DateTimeToStr(t), "05.03.2024 9:05:07");
  EXPECT_EQ(fs.DateTimeToStr(EncodeDate(2024, 3, 5)), "05.03.2024");
  EXPECT_EQ(fs.TimeText(t), "05.03.2024 09:05:07");
  EXPECT_EQ(fs.FixedToStr(12.3456, 3), "12,346");
  EXPECT_EQ(fs.FloatToStr(0.1), "0,1");
}

TEST(IniFile, ProfileRules) {
  // The second [main] is the same section by name, so its Host does not replace the first and
  // Sections counts 2. "$1F" is hexadecimal 31, "12x" is no whole number and gives the caller's
  // default, and the quotes around the subject are removed.
  TIniFile ini = TIniFile::Parse(
      "[Main]\r\n Host = mail.local \r\nport=25\n[main]\nHost=ignored\n"
      "[EMail-1]\nSubject=\"Отчёт\"\n;comment\nBad\nCount=$1F\nNeg=-3\nJunk=12x\n");
  EXPECT_EQ(ini.ReadString("MAIN", "host", ""), "mail.local");
  EXPECT_EQ(ini.ReadInteger("Main", "Port", 0), 25);
  EXPECT_EQ(ini.ReadString("email-1", "subject", ""), "Отчёт");
  EXPECT_EQ(ini.ReadInteger("EMail-1", "Count", 0), 31);
  EXPECT_EQ(ini.ReadInteger("EMail-1", "Neg", 0), -3);
  EXPECT_EQ(ini.ReadInteger("EMail-1", "Junk", 7), 7);
  EXPECT_EQ(ini.Sections().size(), 2u);
  EXPECT_TRUE(SameNameIgnoringCase("Фильтр", "фИЛЬТР"));
  ini.WriteBool("Фильтр", "cbStatus", true);
  TIniFile again = TIniFile::Parse(ini.Text());
  EXPECT_TRUE(again.ReadBool("фильтр", "CBSTATUS", false));
}

// Comment lines are no keys, and a file written back keeps them where they stood.
TEST(IniFile, CommentLinesStayWhereTheyStood) {
  TIniFile ini = TIniFile::Parse("; head\n[A]\n; before x\nx=1\n;x=2\n[B]\n; only\n");
  EXPECT_EQ(ini.Keys("A"), std::vector<std::string>{"x"});
  EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
  EXPECT_TRUE(ini.Keys("B").empty());
  ini.WriteInteger("A", "x", 5);
  ini.WriteInteger("A", "y", 6);
  // A changed key keeps its line, and a new key goes to the end of its section, here after the
  // comment ";x=2". Text writes CRLF line ends and a blank line between sections, whatever the
  // input had.
  EXPECT_EQ(ini.Text(), "; head\r\n[A]\r\n; before x\r\nx=5\r\n;x=2\r\ny=6\r\n\r\n[B]\r\n; only\r\n");
}

// Journal prefixes only on the very stream that JOURNAL_STREAM names: the
// variable alone (inherited, stdout redirected to a file) keeps time stamps.
TEST(StreamPrinter, JournalPrefixesOnlyOnTheNamedStream) {
  char path[] = "/tmp/nuv2xls-printer-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // JOURNAL_STREAM holds device and inode as "dev:inode". Adding 1 to the inode names a different
  // file on the same device.
  const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  for (const char* stream : {self.c_str(), other.c_str(), "", "garbage", static_cast<const char*>(nullptr)}) {
    if (stream)
      setenv("JOURNAL_STREAM", stream, 1);
    else
      unsetenv("JOURNAL_STREAM");
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    // Truncating does not move the write position. Without the seek the next line would land
    // behind a gap of zero bytes, and the buffer would read as an empty string.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    nuv2xls::TStreamPrinter(fd).d_printf("Задача запущена\n");
    char buffer[128] = {0};
    ASSERT_GT(::pread(fd, buffer, sizeof buffer - 1, 0), 0);
    const std::string line = buffer;
    // Comparing pointers is enough, as the list holds this very pointer. In the other cases a time
    // stamp of 24 characters comes before the text.
    if (stream == self.c_str())
      EXPECT_EQ(line, "<7>Задача запущена\n");
    else
      EXPECT_TRUE(line.size() > 24 && line[2] == '.' && line.substr(24) == "Задача запущена\n") << line;
  }
  // Priorities: failures of a pass 3, warnings 4, states 5, the rest 7.
  setenv("JOURNAL_STREAM", self.c_str(), 1);
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  {
    // The [ERR] mark raises the priority only at the start of the line, not in the middle. A line
    // end is added where the text has none and not doubled where it has one.
    nuv2xls::TStreamPrinter printer(fd);
    printer.d_printf(" [ERR] Сутки_d1.xls: не сформирован");
    printer.d_printf("Сформирован файл: /r/20240305.xls");
    printer.d_printf("Отчет [ERR] внутри");
    printer.w_printf("Отчет будет сформирован повторно в 00:01");
    printer.f_printf("ESmtpSendError ошибка с сообщением : 554 (permanent)");
    printer.m_printf("Задача запущена\n");
    printer.e_printf("Cannot create stop event!\n");
  }
  char all[512] = {0};
  ASSERT_GT(::pread(fd, all, sizeof all - 1, 0), 0);
  EXPECT_EQ(std::string(all),
            "<3> [ERR] Сутки_d1.xls: не сформирован\n<7>Сформирован файл: /r/20240305.xls\n<7>Отчет [ERR] внутри\n"
            "<4>Отчет будет сформирован повторно в 00:01\n<3>ESmtpSendError ошибка с сообщением : 554 (permanent)\n"
            "<5>Задача запущена\n<3>Cannot create stop event!\n");
  unsetenv("JOURNAL_STREAM");
  ::close(fd);
  ::unlink(path);
}
