// Report mailing against a real SMTP server on 127.0.0.1; every received
// message is read back with Python's email module.
#include "mail/MailReport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "TestSmtpServer.h"
#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "support/RecordingPrinter.h"

namespace nuv2xls {
namespace {

using test::CheckMessage;
using test::Field;
using test::FieldValues;
using test::TRecordingPrinter;
using test::TScratchFolder;
using test::TServerOptions;
using test::TSmtpTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The leading space belongs to the result line, which is why a retry line shows two spaces between
// its colon and this text.
const std::string kSent = " Отчет отправлен на почту ";
// Follows the error class name directly, as in "ESmtpLoginError" + kFailed + reason.
const std::string kFailed = " ошибка с сообщением : ";

// Bytes of every value, so that the attachment's transfer encoding is exercised.
std::string ReportBytes(size_t size) {
  // The first 256 bytes run through 0 to 255 in order, and a linear congruential generator with a
  // fixed seed fills the rest. Equal sizes therefore give equal contents in each run, and the
  // unsigned arithmetic wraps by definition.
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Bits 16 and up are used because the low bits of such a generator repeat after a short
    // period.
    bytes[i] = static_cast<char>(i < 256 ? i : state >> 16);
  }
  return bytes;
}

// For tests that call SendReportMail directly, without a settings file; all but host and port
// keeps its default.
TSmtpServer LocalSmtp(int port) {
  TSmtpServer smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = port;
  return smtp;
}

// Applies a callable to default options and returns the result, so that a test can set the one
// option it needs inside the server's constructor call.
template <typename F>
TServerOptions Options(F set) {
  TServerOptions options;
  set(options);
  return options;
}

// Cuts a result at CR LF and marks a last piece that lacks one: "a\r\nb" gives "a" and "b<no CR
// LF>". A missing line end thus fails the comparison instead of going unnoticed. An empty result
// gives no lines.
std::vector<std::string> SplitLines(const std::string& result) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < result.size()) {
    size_t end = result.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(result.substr(pos) + "<no CR LF>");
      break;
    }
    lines.push_back(result.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Each test has its own scratch folder holding the settings file and the Reports tree, so tests do
// not see each other's files.
class MailReportTest : public ::testing::Test {
 protected:
  // The folder above the file carries the template name, and that is what a section's Reports list
  // is matched against. The file name is fixed, so a second call with the same template and
  // extension overwrites the first file.
  std::string Report(const std::string& templateName, size_t size = 3000, const std::string& extension = ".xls") {
    std::string path = scratch_.Make("Reports/" + templateName + "/20240305-08" + extension);
    test::WriteFile(path, ReportBytes(size));
    return path;
  }
  // Main section for 127.0.0.1 and the given port text, then the sections given.
  void WriteIni(const std::string& port, const std::string& sections, const std::string& mainExtra = "",
                bool cp1251 = false) {
    // mainExtra goes before the sections because an ini key belongs to the section header above
    // it; put after them, Login or CAFile would land in the last mail section. The port is text so
    // that tests can write an empty or malformed one.
    std::string text = "[Main]\r\nHost=127.0.0.1\r\nPort=" + port +
                       "\r\nFromName=Диспетчер ПС Северная\r\nFromAddress=disp@example.ru\r\n"
                       "BodyText=Отчет во вложении\r\n" +
                       mainExtra + sections;
    // The text is UTF-8 unless cp1251 is set; the reader has to cope with both.
    test::WriteFile(IniPath(), cp1251 ? Utf8ToCp1251(text) : text);
  }
  std::string IniPath() const { return scratch_.Path() + "/nuv2xls.ini"; }
  std::string Mail(const std::string& report, const TSmtpLimits& limits = {}) {
    std::string result = MailReport(report, IniPath(), printer_, limits);
    std::printf("%s", result.c_str());  // the lines the schedule would print
    return result;
  }

  TScratchFolder scratch_;
  TRecordingPrinter printer_;
};

// Too long for a single encoded word, so the header must be folded over several, and the double
// space inside has to survive the joining.
const std::string kLongSubject =
    "Сменный отчет ПС Северная: активная и реактивная мощность,  напряжения (смена 08:00-20:00)";

// Sections are worked through in order and each matching one gives a message of its own. The first
// also matches as the second item of its list. The settings file is in windows-1251 here.
TEST_F(MailReportTest, TwoSectionsForOneTemplateSendTwoMessages) {
  TSmtpTestServer server;
  std::string report = Report("Смена_h12_s8");
  const std::string to1 = "Иванов Иван <ivanov@example.ru>, petrov@example.ru";
  const std::string to2 = "Сидоров Семен <sidorov@example.ru>";
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Сутки_d1;Смена_h12_s8\r\nAddress=" + to1 + "\r\nSubject=" + kLongSubject +
               "\r\n"
               "[EMail-2]\r\nReports=Смена_h12_s8\r\nAddress=" +
               to2 + "\r\nSubject=Отчет смены для ПТО\r\n",
           "", /*cp1251=*/true);

  // The result repeats the address text of the section as written, with names and commas, not the
  // parsed envelope addresses.
  EXPECT_EQ(Mail(report), kSent + to1 + "\r\n" + kSent + to2 + "\r\n");
  EXPECT_TRUE(printer_.Lines.empty());

  auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("ivanov@example.ru", "petrov@example.ru"));
  EXPECT_THAT(FieldValues(server.Envelope(1), "rcpt"), ElementsAre("sidorov@example.ru"));
  EXPECT_EQ(Field(server.Envelope(0), "mail_from"), "disp@example.ru");

  auto first = CheckMessage(messages[0], report);
  EXPECT_EQ(Field(first, "subject"), kLongSubject);
  EXPECT_THAT(Field(first, "raw_subject"), HasSubstr("=?windows-1251?"));
  EXPECT_EQ(Field(first, "from_name"), "Диспетчер ПС Северная");
  EXPECT_EQ(Field(first, "from_addr"), "disp@example.ru");
  EXPECT_THAT(Field(first, "raw_from"), HasSubstr("=?windows-1251?"));
  // The checker prints name, space, address; a recipient without a name therefore starts with a
  // space.
  EXPECT_THAT(FieldValues(first, "to"), ElementsAre("Иванов Иван <ivanov@example.ru>", " <petrov@example.ru>"));
  EXPECT_EQ(Field(first, "date_utc"), "1") << Field(first, "date");
  EXPECT_EQ(Field(first, "content_type"), "multipart/mixed");
  EXPECT_EQ(Field(first, "body_charset"), "windows-1251");
  EXPECT_THAT(Field(first, "body"), StartsWith("Отчет во вложении"));
  EXPECT_EQ(Field(first, "attachment_name"), "20240305-08.xls");
  EXPECT_EQ(Field(first, "attachment_type"), "application/vnd.ms-excel");
  // The checker compares the decoded attachment with the report file, so one wrong byte in the
  // transfer encoding fails the test.
  EXPECT_EQ(Field(first, "attachment_equal"), "1");

  auto second = CheckMessage(messages[1], report);
  EXPECT_EQ(Field(second, "subject"), "Отчет смены для ПТО");
  EXPECT_THAT(FieldValues(second, "to"), ElementsAre("Сидоров Семен <sidorov@example.ru>"));
  EXPECT_EQ(Field(second, "attachment_equal"), "1");
}

TEST_F(MailReportTest, AReportGoesOutWithTheMediaTypeOfItsFormat) {
  const std::pair<std::string, std::string> kTypes[] = {
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},  // as the reader gives it: no case
      {".XLS", "application/vnd.ms-excel"}};
  // Each turn gets its own server, so message 0 is always the one just sent. The upper-case
  // extension maps to the same type as the lower-case one but keeps its case in the attachment
  // name.
  for (const auto& [extension, type] : kTypes) {
    TSmtpTestServer server;
    const std::string report = Report("Сутки_d1", 3000, extension);
    WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Сутки_d1\r\nAddress=day@example.ru\r\nSubject=1\r\n");
    EXPECT_EQ(Mail(report), kSent + "day@example.ru\r\n") << extension;
    auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u) << extension;
    auto message = CheckMessage(messages[0], report);
    EXPECT_EQ(Field(message, "attachment_name"), "20240305-08" + extension);
    EXPECT_EQ(Field(message, "attachment_type"), type);
    EXPECT_EQ(Field(message, "attachment_equal"), "1");
  }
}

TEST_F(MailReportTest, ReportsListsAreSplitAtSemicolonsAndMatchedExactly) {
  TSmtpTestServer server;
  // The second list has a space before "Сутки" that is not trimmed, so that item matches nothing.
  // Empty items in the third are skipped, and the fourth differs in letter case. "Смена" therefore
  // goes to sections 1 and 2, "Сутки" to 1 and 3.
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена;Сутки\r\nAddress=both@example.ru\r\nSubject=1\r\n"
           "[EMail-2]\r\nReports=Смена; Сутки\r\nAddress=shift@example.ru\r\nSubject=2\r\n"
           "[EMail-3]\r\nReports=;;Сутки;\r\nAddress=day@example.ru\r\nSubject=3\r\n"
           "[EMail-4]\r\nReports=сутки;СМЕНА\r\nAddress=nobody@example.ru\r\nSubject=4\r\n"
           "[Other]\r\n");

  EXPECT_THAT(SplitLines(Mail(Report("Смена"))), ElementsAre(kSent + "both@example.ru", kSent + "shift@example.ru"));
  EXPECT_THAT(SplitLines(Mail(Report("Сутки"))), ElementsAre(kSent + "both@example.ru", kSent + "day@example.ru"));
  EXPECT_TRUE(printer_.Lines.empty());

  // A folder that differs from every listed name only in letter case.
  EXPECT_EQ(Mail(Report("сМЕНА")), "");
  // When no section matches, the result stays empty and the explanation goes to the printer
  // instead.
  EXPECT_THAT(printer_.Lines, ElementsAre("Отчет не требует отправки"));
  // Two messages for each of the first two reports and none for the third.
  EXPECT_EQ(server.Messages().size(), 4u);
}

TEST_F(MailReportTest, SectionsAreNumberedFromOneUpToTheSectionCountMinusOne) {
  TSmtpTestServer server;
  std::string sections;
  // With [Main] there are four sections, so numbers 1 to 3 are tried. The absent 3 is passed over
  // without a line, and 4 lies beyond the bound although it exists.
  for (int n : {1, 2, 4})
    sections += "[EMail-" + std::to_string(n) + "]\r\nReports=Смена\r\nAddress=r" + std::to_string(n) +
                "@example.ru\r\nSubject=s\r\n";
  WriteIni(std::to_string(server.Port()), sections);

  EXPECT_THAT(SplitLines(Mail(Report("Смена"))), ElementsAre(kSent + "r1@example.ru", kSent + "r2@example.ru"));
  ASSERT_EQ(server.Messages().size(), 2u);
}

TEST_F(MailReportTest, SettingsFileInTheProgramFolderIsReadAnewAtEachCall) {
  TSmtpTestServer server;
  const char* previous = std::getenv("NUV2XLS_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = previous ? previous : "";
  // The two-argument MailReport takes no settings path; it finds nuv2xls.ini through this
  // variable.
  setenv("NUV2XLS_HOME", scratch_.Path().c_str(), 1);
  std::string report = Report("Смена");
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\nSubject=Первая\r\n[x]\r\n");
  EXPECT_EQ(MailReport(report, printer_), kSent + "a@example.ru\r\n");
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=b@example.ru\r\nSubject=Вторая\r\n[x]\r\n");
  EXPECT_EQ(MailReport(report, printer_), kSent + "b@example.ru\r\n");
  // Put back, or removed if it was not set before, because the environment is shared by all tests
  // of the process.
  previous ? setenv("NUV2XLS_HOME", saved.c_str(), 1) : unsetenv("NUV2XLS_HOME");

  auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(Field(CheckMessage(messages[0], report), "subject"), "Первая");
  EXPECT_EQ(Field(CheckMessage(messages[1], report), "subject"), "Вторая");
}

// Nothing sent: one line saying why.
TEST_F(MailReportTest, NoServerSettingsOrNoSettingsFileSaysWhy) {
  std::string report = Report("Смена");
  const std::string section = "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n";
  WriteIni("", section);  // Host set, Port empty
  EXPECT_EQ(Mail(report), "Не указан сервер почты\r\n");
  test::WriteFile(IniPath(), "[Main]\r\nPort=25\r\n" + section);  // Port set, Host missing
  EXPECT_EQ(Mail(report), "Не указан сервер почты\r\n");
  // With the file gone the line carries the path and the system's error text, so it differs from a
  // file that merely lacks a host or port.
  std::remove(IniPath().c_str());
  EXPECT_EQ(Mail(report), "Ini-файл не прочитан: " + IniPath() + " (No such file or directory)\r\n");
  EXPECT_TRUE(printer_.Lines.empty());
}

TEST_F(MailReportTest, PortThatIsNoNumberGivesAResultLinePerSection) {
  TSmtpTestServer server;
  // The digits in front of the "x" are the live server's port. A parser that stopped at the first
  // non-digit would connect and deliver, and the check for no messages would catch it.
  WriteIni(std::to_string(server.Port()) + "x",
           "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n"
           "[EMail-2]\r\nReports=Смена\r\nAddress=b@example.ru\r\n[x]\r\n");
  const std::string line =
      "EMailSettingsError" + kFailed + "'" + std::to_string(server.Port()) + "x' is not a valid port number";
  EXPECT_THAT(SplitLines(Mail(Report("Смена"))), ElementsAre(line, line));
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailReportTest, RefusedConnectionIsAResultLineAndTheTaskGoesOn) {
  const std::string sections =
      "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n"
      "[EMail-2]\r\nReports=Смена\r\nAddress=b@example.ru\r\n[x]\r\n";
  // Nothing listens on this port, so the connection is refused at once and no time-out is
  // involved.
  WriteIni(std::to_string(test::ClosedPort()), sections);
  auto lines = SplitLines(Mail(Report("Смена")));
  // Two lines: the failure of the first section does not keep the second from being tried.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_THAT(line, StartsWith("ESmtpConnectError" + kFailed + "Failed to connect"));

  // The next report, with the server back, is mailed.
  TSmtpTestServer server;
  WriteIni(std::to_string(server.Port()), sections);
  EXPECT_THAT(SplitLines(Mail(Report("Смена"))), ElementsAre(kSent + "a@example.ru", kSent + "b@example.ru"));
}

// A listening socket that never accepts. With its accept queue filled,
// connection attempts get no answer at all; otherwise the connection is made
// but no greeting ever comes.
class TSilentPort {
 public:
  // Port 0 lets the system choose a free port, and getsockname reads it back. Nothing here ever
  // calls accept, so the connections made stay in the listener's queue.
  explicit TSilentPort(bool fillQueue) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The smallest backlog makes the queue fill after few connections; four leaves room for the
    // client under test.
    listen(listener_, fillQueue ? 0 : 4);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; fillQueue && i < 16; ++i) {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      // Kept open until the destructor: a closed filler would no longer reliably hold its place in
      // the queue.
      fillers_.push_back(s);
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{s, POLLOUT, 0};
      // A connection that is made turns the socket writable at once on loopback. Zero from poll
      // means 300 ms went by without an answer, so the queue is full and later clients will meet
      // the same silence.
      if (poll(&p, 1, 300) == 0) {
        full_ = true;
        break;
      }
    }
  }
  ~TSilentPort() {
    for (int s : fillers_) close(s);
    close(listener_);
  }
  int Port() const { return port_; }
  // Tests that rely on silence must assert this first; if 16 attempts did not fill the queue, a
  // connection would succeed and another time-out would be measured.
  bool Full() const { return full_; }

 private:
  int listener_ = -1, port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

TEST_F(MailReportTest, NoAnswerToTheConnectionTimesOutAfterFiveSeconds) {
  TSilentPort silent(/*fillQueue=*/true);
  ASSERT_TRUE(silent.Full());
  WriteIni(std::to_string(silent.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  std::string report = Report("Смена");
  auto start = std::chrono::steady_clock::now();
  // No limits are passed, so the default connect bound is what gets measured.
  auto lines = SplitLines(Mail(report));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpConnectTimeout" + kFailed));
  // The lower bound rules out an immediate refusal; the upper one leaves slack for a busy machine
  // while staying well under the longer reply wait.
  EXPECT_GE(seconds, 4.5);
  EXPECT_LT(seconds, 8.0);
}

// Connected, but the greeting never comes: the reply bound, not the connect one.
TEST_F(MailReportTest, MissingGreetingIsGivenUpAtTheReplyBound) {
  TSilentPort silent(/*fillQueue=*/false);
  WriteIni(std::to_string(silent.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  TSmtpLimits limits;
  // Well below the connect bound of five seconds, and named in the expected text, so the line
  // shows which of the two limits ended the wait.
  limits.ReplyTimeoutMs = 1500;
  auto lines = SplitLines(Mail(Report("Смена"), limits));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ESmtpTransferTimeout" + kFailed + "nothing received within 1500 ms (waiting for the greeting)");
}

TEST_F(MailReportTest, RejectedLoginIsAResultLineWithoutThePassword) {
  // The server turns the login down whatever the credentials are.
  TSmtpTestServer server(Options([](TServerOptions& o) { o.RejectLogin = true; }));
  const std::string password = "Tr0ub4dor&3-secret";
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n"
           "[EMail-2]\r\nReports=Смена\r\nAddress=b@example.ru\r\n[x]\r\n",
           "Login=dispatcher\r\nPassword=" + password + "\r\n");
  std::string result = Mail(Report("Смена"));
  auto lines = SplitLines(result);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_THAT(line, StartsWith("ESmtpLoginError" + kFailed));
  // Checked over the whole result, since these lines end up in the schedule's log.
  EXPECT_THAT(result, Not(HasSubstr(password)));
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailReportTest, AcceptedLoginSendsTheMail) {
  TSmtpTestServer server(Options([](TServerOptions& o) { o.Auth = "dispatcher:pa55word"; }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n",
           "Login=dispatcher\r\nPassword=pa55word\r\n");
  EXPECT_EQ(Mail(Report("Смена")), kSent + "a@example.ru\r\n");
  ASSERT_EQ(server.Messages().size(), 1u);
  // Asked of the envelope because a message could also be accepted from a client that skipped the
  // login.
  EXPECT_EQ(Field(server.Envelope(0), "login"), "dispatcher");
}

TEST_F(MailReportTest, ConnectionDroppedMidMessageIsAResultLineAndTheNextSectionIsSent) {
  // The server closes the connection during the first message and then works normally. Section 2
  // gets through because it uses a connection of its own.
  TSmtpTestServer server(Options([](TServerOptions& o) { o.Drop = 1; }));
  std::string report = Report("Смена", 1 << 20);
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n"
           "[EMail-2]\r\nReports=Смена\r\nAddress=b@example.ru\r\n[x]\r\n");
  auto lines = SplitLines(Mail(report));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpSendError" + kFailed));
  EXPECT_EQ(lines[1], kSent + "b@example.ru");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("b@example.ru"));
  EXPECT_EQ(Field(CheckMessage(server.Messages()[0], report), "attachment_equal"), "1");
}

// The server answers DATA and then neither reads nor replies: a small
// report waits for the final reply, a large one stalls in the upload.
class StalledServerTest : public MailReportTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StalledServerTest, IsGivenUpAtTheLimit) {
  TSmtpTestServer server(Options([](TServerOptions& o) { o.Stall = true; }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  TSmtpLimits limits;
  // One second per wait, so both sizes end quickly: the small report while waiting for the reply
  // to the data, the large one when the server stops taking bytes.
  limits.ReplyTimeoutMs = 1000;
  auto lines = SplitLines(Mail(Report("Смена", GetParam()), limits));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpTransferTimeout" + kFailed));
}

// 6u << 20 is 6291456 bytes; base64 turns three bytes into four, so more than 8 MB have to pass
// through the connection.
INSTANTIATE_TEST_SUITE_P(SmallAndLargeReport, StalledServerTest, ::testing::Values(3000u, 6u << 20));

// Creates a self-signed certificate for each test. Being its own issuer, the same file serves as
// the server's certificate and as the client's CAFile.
class StartTlsTest : public MailReportTest {
 protected:
  void SetUp() override {
    cert_ = scratch_.Path() + "/cert.pem";
    key_ = scratch_.Path() + "/key.pem";
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key_ + "' -out '" + cert_ + "' >/dev/null 2>&1";
    // A fatal failure in SetUp keeps the test body from running, so a machine without openssl
    // reports this cause and not a handshake error.
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl cannot make a test certificate";
  }
  std::string cert_, key_;
};

TEST_F(StartTlsTest, OfferedStartTlsIsUsedWithTheSiteCaFile) {
  TSmtpTestServer server(Options([this](TServerOptions& o) {
    o.Auth = "dispatcher:pa55word";
    o.TlsCert = cert_;
    o.TlsKey = key_;
  }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n",
           "Login=dispatcher\r\nPassword=pa55word\r\nCAFile=" + cert_ + "\r\n");
  EXPECT_EQ(Mail(Report("Смена")), kSent + "a@example.ru\r\n");
  ASSERT_EQ(server.Messages().size(), 1u);
  // The login would work in clear text too, so delivery alone does not prove encryption; the
  // server's own record does.
  EXPECT_EQ(Field(server.Envelope(0), "tls"), "1");
}

// The same server without CAFile: the self-signed certificate has no known issuer. The transfer
// stops there and does not fall back to clear text.
TEST_F(StartTlsTest, UntrustedCertificateIsRefused) {
  TSmtpTestServer server(Options([this](TServerOptions& o) {
    o.TlsCert = cert_;
    o.TlsKey = key_;
  }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  auto lines = SplitLines(Mail(Report("Смена")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpTlsError" + kFailed));
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailReportTest, LineBreaksInHeaderValuesCannotAddHeaders) {
  TSmtpTestServer server;
  TSmtpServer smtp = LocalSmtp(server.Port());
  TReportMail mail;
  mail.Addresses = "Иванов <ivanov@example.ru>";
  mail.FromAddress = "disp@example.ru";
  // Each value carries a CR LF followed by what looks like another header. The break must go while
  // the text stays, so "Bcc: ..." is expected inside the decoded subject and not among the header
  // names or the recipients.
  mail.FromName = "Диспетчер\r\nX-Injected: 1";
  mail.Subject = "Отчет\r\nBcc: spy@evil.example";
  // A lone CR and a lone LF must both arrive as CR LF; the checker prints those as escapes.
  mail.BodyText = "Строка 1\rСтрока 2\nСтрока 3";
  mail.ReportPath = Report("Смена");
  // SendReportMail returns its line without CR LF; MailReport adds the line end.
  EXPECT_EQ(SendReportMail(smtp, mail), kSent + mail.Addresses);

  ASSERT_EQ(server.Messages().size(), 1u);
  auto fields = CheckMessage(server.Messages()[0], mail.ReportPath);
  EXPECT_THAT(Field(fields, "headers"), Not(HasSubstr("bcc")));
  EXPECT_THAT(Field(fields, "headers"), Not(HasSubstr("x-injected")));
  EXPECT_THAT(Field(fields, "subject"), HasSubstr("Bcc: spy@evil.example"));
  EXPECT_THAT(Field(fields, "body"), StartsWith("Строка 1\\r\\nСтрока 2\\r\\nСтрока 3"));
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("ivanov@example.ru"));
}

TEST_F(MailReportTest, EmptySenderSubjectAndBodyStillGiveAMessage) {
  TSmtpTestServer server;
  TSmtpServer smtp = LocalSmtp(server.Port());
  // Sender, subject and body stay empty. An empty sender gives MAIL FROM:<>, which SMTP allows.
  TReportMail mail;
  mail.Addresses = "a@example.ru";
  mail.ReportPath = Report("Смена");
  EXPECT_EQ(SendReportMail(smtp, mail), kSent + "a@example.ru");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(Field(server.Envelope(0), "mail_from"), "<>");  // the null reverse path
  auto fields = CheckMessage(server.Messages()[0], mail.ReportPath);
  EXPECT_EQ(Field(fields, "subject"), "");
  EXPECT_EQ(Field(fields, "attachment_equal"), "1");
}

TEST_F(MailReportTest, MissingReportFileIsAResultLine) {
  // Nothing listens there, so a connect error would show if the client connected first; the
  // compose error proves that the report is opened before that.
  TSmtpServer smtp = LocalSmtp(test::ClosedPort());
  TReportMail mail;
  mail.Addresses = "a@example.ru";
  mail.ReportPath = scratch_.Path() + "/Reports/Смена/none.xls";
  EXPECT_EQ(SendReportMail(smtp, mail), "EMailComposeError" + kFailed + "Cannot open file \"" + mail.ReportPath + "\"");
}

TEST_F(MailReportTest, FiveMegabyteReport) {
  TSmtpTestServer server;
  std::string report = Report("Смена", 5 << 20);
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  // The duration is printed for information and not checked, since it depends on the machine.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Mail(report), kSent + "a@example.ru\r\n");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("5 MB report mailed to the local server in %.2f s\n", seconds);
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(Field(CheckMessage(server.Messages()[0], report), "attachment_equal"), "1");
}

// --- Recipients, TLS, bounds and server replies -------------------------

TEST_F(MailReportTest, SemicolonsSeparateAddressesAndPiecesThatAreNoAddressAreNamed) {
  TSmtpTestServer server;
  const std::string section = "[EMail-1]\r\nReports=Смена\r\nAddress=";
  // Both separators are accepted, and a display name may stand in front of an address in angle
  // brackets.
  WriteIni(std::to_string(server.Port()), section + "a@example.ru; Иванов Иван <b@example.ru>;c@example.ru\r\n[x]\r\n");
  EXPECT_EQ(Mail(Report("Смена")), kSent + "a@example.ru; Иванов Иван <b@example.ru>;c@example.ru\r\n");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("a@example.ru", "b@example.ru", "c@example.ru"));

  WriteIni(std::to_string(server.Port()), section + "a@example.ru; петров на смене, @example.ru\r\n[x]\r\n");
  // The good address is still served. The pieces named are one without an "@" and one with nothing
  // before it.
  EXPECT_EQ(Mail(Report("Смена")),
            kSent + "a@example.ru; не распознан адрес: \"петров на смене\", \"@example.ru\"\r\n");
  ASSERT_EQ(server.Messages().size(), 2u);
  EXPECT_THAT(FieldValues(server.Envelope(1), "rcpt"), ElementsAre("a@example.ru"));
}

TEST_F(MailReportTest, RefusedRecipientDoesNotKeepTheMessageFromTheOthers) {
  TSmtpTestServer server(
      Options([](TServerOptions& o) { o.RefuseRcpt = {"petrov@example.ru=550 5.1.1 No such user"}; }));
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=ivanov@example.ru, petrov@example.ru\r\n[x]\r\n");
  // The line lists the accepted recipient first and then the refused one with the server's reply;
  // the message counts as sent because one recipient took it.
  EXPECT_EQ(Mail(Report("Смена")), kSent +
                                       "ivanov@example.ru; не принят сервером: petrov@example.ru: "
                                       "550 5.1.1 No such user (permanent)\r\n");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("ivanov@example.ru"));
}

// A refusal names the code, the server's text, the recipient and the kind.
TEST_F(MailReportTest, RefusalsCarryTheServersReply) {
  // Replies starting with 5 are marked permanent and those starting with 4 temporary. A dropped
  // connection brings no reply, so its line has no mark and names the step that was being waited
  // for.
  struct TCase {
    TServerOptions Options;
    std::string Line;
  } cases[] = {
      {Options([](TServerOptions& o) { o.DataReply = "554 5.7.1 Message rejected as spam"; }),
       "ESmtpSendError" + kFailed + "message refused after the data: 554 5.7.1 Message rejected as spam (permanent)"},
      {Options([](TServerOptions& o) { o.DataReply = "451 4.3.0 Mail server temporarily rejected message"; }),
       "ESmtpSendError" + kFailed +
           "message refused after the data: 451 4.3.0 Mail server temporarily rejected message (temporary)"},
      {Options([](TServerOptions& o) { o.RefuseRcpt = {"a@example.ru=550 5.1.1 No such user"}; }),
       "ESmtpSendError" + kFailed + "every recipient refused: a@example.ru: 550 5.1.1 No such user (permanent)"},
      {Options([](TServerOptions& o) { o.FailConnections = 1; }),
       "ESmtpConnectError" + kFailed +
           "the server refused the session: 421 4.3.2 Service not available, try later "
           "(temporary)"},
      {Options([](TServerOptions& o) { o.Drop = 1; }),
       "ESmtpSendError" + kFailed + "the server closed the connection (waiting for the reply to the end of the data)"},
  };
  for (const TCase& c : cases) {
    // A server per case, because options such as FailConnections and Drop count from the server's
    // start.
    TSmtpTestServer server(c.Options);
    WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
    EXPECT_EQ(Mail(Report("Смена")), c.Line + "\r\n");
    EXPECT_TRUE(server.Messages().empty());
  }
}

TEST_F(MailReportTest, RefusedStartTlsFailsTheMessageBeforeAnyLogin) {
  TSmtpTestServer server(Options([](TServerOptions& o) {
    // A login is offered and configured so that a client carrying on in clear text would use it;
    // zero attempts shows that the password did not leave the machine.
    o.Auth = "dispatcher:pa55word";
    o.StartTlsReply = "454 4.7.0 TLS not available due to temporary reason";
  }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n",
           "Login=dispatcher\r\nPassword=pa55word\r\n");
  EXPECT_EQ(Mail(Report("Смена")), "ESmtpTlsError" + kFailed +
                                       "STARTTLS refused: 454 4.7.0 TLS not available due to temporary reason "
                                       "(temporary); nothing was sent\r\n");
  EXPECT_EQ(server.AuthAttempts(), 0);
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailReportTest, RequireTlsRefusesAServerWithoutStartTls) {
  // STARTTLS is not offered here, whereas the test before has it offered and refused. Without
  // RequireTLS this same server gets the login and the message, as AcceptedLoginSendsTheMail
  // shows.
  TSmtpTestServer server(Options([](TServerOptions& o) { o.Auth = "dispatcher:pa55word"; }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n",
           "Login=dispatcher\r\nPassword=pa55word\r\nRequireTLS=1\r\n");
  EXPECT_EQ(
      Mail(Report("Смена")),
      "ESmtpTlsError" + kFailed + "the server does not offer STARTTLS and RequireTLS is set; nothing was sent\r\n");
  EXPECT_EQ(server.AuthAttempts(), 0);
  EXPECT_TRUE(server.Messages().empty());
}

// The warning for a login in clear is for servers off this machine.
TEST(SmtpClient, LocalHostsAreLoopbackOnly) {
  for (const char* host : {"localhost", "LOCALHOST", "relay.localhost", "127.0.0.1", "127.1.2.3", "::1"})
    EXPECT_TRUE(IsLocalHost(host)) << host;
  // "localhost.example.ru" would fool a comparison of the beginning only, and the last entry is an
  // IPv4-mapped address that is not loopback.
  for (const char* host : {"smtp.example.ru", "10.0.0.1", "192.168.1.5", "localhost.example.ru", "::ffff:10.0.0.1"})
    EXPECT_FALSE(IsLocalHost(host)) << host;
}

TEST_F(MailReportTest, DelayedGreetingIsWaitedForBeyondTheConnectBound) {
  // Six seconds is past the five-second connect bound. That bound ends once the connection is
  // made, and the greeting falls under the longer reply bound.
  TSmtpTestServer server(Options([](TServerOptions& o) { o.GreetingDelaySeconds = 6; }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  EXPECT_EQ(Mail(Report("Смена")), kSent + "a@example.ru\r\n");
  EXPECT_EQ(server.Messages().size(), 1u);
}

// Uses the steady clock, so a change of the system time during a test does not distort the result.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One bound for the whole message, whatever the single waits allow.
TEST_P(StalledServerTest, IsGivenUpAtTheMessageBound) {
  TSmtpTestServer server(Options([](TServerOptions& o) { o.Stall = true; }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  TSmtpLimits limits;
  // The single wait is ten times the message bound, so an end after about two seconds can come
  // from the message bound alone.
  limits.ReplyTimeoutMs = 20000;
  limits.MessageTimeoutMs = 2000;
  const auto start = std::chrono::steady_clock::now();
  auto lines = SplitLines(Mail(Report("Смена", GetParam()), limits));
  const double seconds = SecondsSince(start);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpTransferTimeout" + kFailed + "the message was not through within 2 s"));
  EXPECT_LT(seconds, 8.0);  // composing the large report takes a moment under the sanitizers
}

// Signalled once a given time has passed.
class TStopAfter final : public TStopWait {
 public:
  // The time counts from construction, so preparing the message uses it up as well; 0.5 becomes
  // 500 ms.
  explicit TStopAfter(double seconds)
      : at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))) {}
  // Returns at once whatever wait is asked for. The code under test has to ask repeatedly to
  // notice the signal.
  TWaitResult Wait(int64_t) override {
    return std::chrono::steady_clock::now() >= at_ ? TWaitResult::Signalled : TWaitResult::TimedOut;
  }

 private:
  std::chrono::steady_clock::time_point at_;
};

TEST_P(StalledServerTest, StopRequestEndsTheTransferAndKeepsTheMessageQueued) {
  TSmtpTestServer server(Options([](TServerOptions& o) { o.Stall = true; }));
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  const std::string report = Report("Смена", GetParam());
  TStopAfter stop(0.5);
  TSystemClock clock;
  TMailOutbox outbox(scratch_.Path() + "/Reports/.outbox");
  // The run holds plain pointers, so the printer, stop, outbox and clock must outlive the
  // MailReport call.
  TMailRun run;
  run.SettingsPath = IniPath();
  run.Printer = &printer_;
  run.Stop = &stop;
  run.Outbox = &outbox;
  run.Clock = &clock;
  const auto start = std::chrono::steady_clock::now();
  auto lines = SplitLines(MailReport(report, run));
  const double seconds = SecondsSince(start);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpStopped" + kFailed + "the transfer was ended by a stop request"));
  // A transfer cut short by a stop counts as an attempt and stays queued, so a later start can
  // send it.
  EXPECT_THAT(lines[0], HasSubstr("[в очереди: попытка 1, "));
  // Without the stop the stalled server holds the reply for its 30 s time-out;
  // the bound leaves room for composing a 6 MB report under the sanitizers on
  // a busy machine.
  EXPECT_LT(seconds, 0.5 + 15.0);
  auto queued = outbox.List();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].ReportPath, report);
  EXPECT_EQ(queued[0].Section, "EMail-1");
}

// --- Recipient limits, deferred recipients, implicit TLS, international
// addresses, AUTH mechanisms, the queue's lines ---------------------------

// With a queue: what the schedule's mailer does for a fresh report.
class QueuedMailTest : public MailReportTest {
 protected:
  // Builds a fresh run for each call while outbox and clock stay the fixture's own, so a first
  // send and a later retry share one queue. No stop is set.
  TMailRun Run(const TSmtpLimits& limits = {}) {
    TMailRun run;
    run.SettingsPath = IniPath();
    run.Printer = &printer_;
    run.Limits = limits;
    run.Outbox = &outbox_;
    run.Clock = &clock_;
    return run;
  }
  // Real time: a retry due in a minute will not come due during a test, hence ignoreBackoff in the
  // retry tests.
  TSystemClock clock_;
  TMailOutbox outbox_{scratch_.Path() + "/Reports/.outbox"};
};

TEST_F(QueuedMailTest, TemporarilyRefusedRecipientIsQueuedAloneTheOthersGetTheMessage) {
  TSmtpTestServer server(Options([](TServerOptions& o) {
    // One temporary and one permanent refusal in the same message: the 450 recipient goes to the
    // queue, the 550 one is reported and dropped.
    o.RefuseRcpt = {"busy@example.ru=450 4.2.1 Mailbox busy", "gone@example.ru=550 5.1.1 No such user"};
  }));
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru, busy@example.ru, gone@example.ru\r\n[x]\r\n");
  const std::string report = Report("Смена");
  auto lines = SplitLines(MailReport(report, Run()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith(kSent + "a@example.ru; не принят сервером: busy@example.ru: 450 4.2.1 Mailbox busy "
                                           "(temporary); gone@example.ru: 550 5.1.1 No such user (permanent) "
                                           "[в очереди для busy@example.ru: попытка 1, следующая не раньше "));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("a@example.ru"));
  auto queued = outbox_.List();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_THAT(queued[0].Recipients, ElementsAre("busy@example.ru"));

  // The retry, the mailbox free again: that recipient alone gets it, once.
  TSmtpTestServer later;
  WriteIni(std::to_string(later.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru, busy@example.ru, gone@example.ru\r\n[x]\r\n");
  std::vector<std::string> retried;
  // The entry is not due yet by the real clock, so the backoff is skipped.
  RetryQueuedMail(Run(), /*ignoreBackoff=*/true,
                  [&](const std::string& line, TMailLineKind) { retried.push_back(line); });
  EXPECT_THAT(retried,
              ElementsAre("Повтор отправки " + report + " (EMail-1), попытка 2: " + kSent + "busy@example.ru"));
  ASSERT_EQ(later.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(later.Envelope(0), "rcpt"), ElementsAre("busy@example.ru"));
  // The envelope narrows to one recipient but the To header still lists all three, so the late
  // copy looks like the others.
  EXPECT_THAT(FieldValues(CheckMessage(later.Messages()[0], report), "to"),
              ::testing::SizeIs(3));  // the header as sent
  EXPECT_TRUE(outbox_.List().empty());
}

TEST_F(MailReportTest, RecipientsPastTheServersLimitGoInFurtherTransactions) {
  // 50 recipients at 20 a transaction make 20, 20 and 10: three copies of the message but one
  // result line.
  TSmtpTestServer server(Options([](TServerOptions& o) { o.MaxRcpt = 20; }));
  std::string list;
  for (int i = 1; i <= 50; ++i) list += (i > 1 ? ", r" : "r") + std::to_string(i) + "@example.ru";
  WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=" + list + "\r\n[x]\r\n");
  const std::string report = Report("Смена");
  EXPECT_EQ(Mail(report), kSent + list + "\r\n");
  const auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 3u);
  std::vector<std::string> all;
  for (size_t m = 0; m < messages.size(); ++m) {
    const auto rcpt = FieldValues(server.Envelope(m), "rcpt");
    EXPECT_EQ(rcpt.size(), m < 2 ? 20u : 10u);
    all.insert(all.end(), rcpt.begin(), rcpt.end());
    EXPECT_EQ(Field(CheckMessage(messages[m], report), "attachment_equal"), "1");
  }
  ASSERT_EQ(all.size(), 50u);
  // First and last of the joined list show that the split kept the order of the setting.
  EXPECT_EQ(all.front(), "r1@example.ru");
  EXPECT_EQ(all.back(), "r50@example.ru");
}

// A later transaction lost: the earlier ones stand, its recipients and the
// untried ones wait for another try.
TEST_F(QueuedMailTest, ConnectionLostInALaterTransactionQueuesOnlyTheRecipientsNotServed) {
  TSmtpTestServer server(Options([](TServerOptions& o) {
    // The five recipients split into r1 r2, r3 r4 and r5. The second transaction is lost at the
    // end of its data, so r3 and r4 fail, and r5, not tried yet, is given the same reason.
    o.MaxRcpt = 2;
    o.DropMessage = 2;
  }));
  WriteIni(std::to_string(server.Port()),
           "[EMail-1]\r\nReports=Смена\r\nAddress=r1@example.ru, r2@example.ru, r3@example.ru, r4@example.ru, "
           "r5@example.ru\r\n[x]\r\n");
  auto lines = SplitLines(MailReport(Report("Смена"), Run()));
  ASSERT_EQ(lines.size(), 1u);
  const std::string lost = ": the server closed the connection (waiting for the reply to the end of the data)";
  EXPECT_THAT(lines[0], StartsWith(kSent + "r1@example.ru, r2@example.ru; не принят сервером: r3@example.ru" + lost +
                                   "; r4@example.ru" + lost + "; r5@example.ru" + lost +
                                   " [в очереди для r3@example.ru, r4@example.ru, r5@example.ru: попытка 1"));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("r1@example.ru", "r2@example.ru"));
  auto queued = outbox_.List();
  ASSERT_EQ(queued.size(), 1u);
  // r1 and r2 already have their copy and must stay out of the entry.
  EXPECT_THAT(queued[0].Recipients, ElementsAre("r3@example.ru", "r4@example.ru", "r5@example.ru"));
}

TEST_F(StartTlsTest, ImplicitTlsIsUsedWithTheSameCertificateChecks) {
  TSmtpTestServer server(Options([this](TServerOptions& o) {
    o.Auth = "dispatcher:pa55word";
    // SmtpsCert and SmtpsKey make the server speak TLS from the first byte, unlike TlsCert and
    // TlsKey, which offer STARTTLS.
    o.SmtpsCert = cert_;
    o.SmtpsKey = key_;
  }));
  const std::string section = "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n";
  // RequireTLS is set as well: an implicit TLS session satisfies it although STARTTLS is not
  // offered.
  WriteIni(std::to_string(server.Port()), section,
           "Login=dispatcher\r\nPassword=pa55word\r\nImplicitTLS=1\r\nRequireTLS=1\r\nCAFile=" + cert_ + "\r\n");
  EXPECT_EQ(Mail(Report("Смена")), kSent + "a@example.ru\r\n");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(Field(server.Envelope(0), "tls"), "1");
  EXPECT_EQ(Field(server.Envelope(0), "login"), "dispatcher");

  // Without the site CA the certificate is not trusted, and nothing goes out.
  WriteIni(std::to_string(server.Port()), section, "Login=dispatcher\r\nPassword=pa55word\r\nImplicitTLS=1\r\n");
  auto lines = SplitLines(Mail(Report("Смена")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("ESmtpTlsError" + kFailed + "TLS handshake failed: certificate not trusted"));
  // Still the single attempt of the first message; the failed handshake comes before any login.
  EXPECT_EQ(server.AuthAttempts(), 1);
}

// A setting that does not fit the port: one clear line, and nothing queued.
TEST_F(StartTlsTest, TlsAndPlainTextThatDoNotMatchTheSettingSaySoAndAreNotRetried) {
  TSmtpTestServer smtps(Options([this](TServerOptions& o) {
    o.SmtpsCert = cert_;
    o.SmtpsKey = key_;
  }));
  TSmtpTestServer plain;
  // A plain client on a TLS port hears nothing, since the server waits for the client's first TLS
  // record. A TLS client on a plain port receives the text greeting where a TLS record should be,
  // and the line quotes it.
  struct TCase {
    int Port;
    std::string Main, Line;
  } cases[] = {
      {smtps.Port(), "",
       "ESmtpTlsError" + kFailed +
           "no greeting in plain text: the server takes implicit TLS on this port (ImplicitTLS=1)"},
      {plain.Port(), "ImplicitTLS=1\r\nCAFile=" + cert_ + "\r\n",
       "ESmtpTlsError" + kFailed + "TLS handshake failed: the server answered in plain text (\"220 localhost "},
  };
  TSystemClock clock;
  TMailOutbox outbox(scratch_.Path() + "/Reports/.outbox");
  for (const TCase& c : cases) {
    WriteIni(std::to_string(c.Port), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n", c.Main);
    TMailRun run;
    run.SettingsPath = IniPath();
    // Shortens the wait for a greeting that will not come in the first case.
    run.Limits.ReplyTimeoutMs = 1500;
    run.Outbox = &outbox;
    run.Clock = &clock;
    const auto start = std::chrono::steady_clock::now();
    auto lines = SplitLines(MailReport(Report("Смена"), run));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith(c.Line));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
    // Another try would fail in the same way until the setting is changed, so the message is not
    // kept.
    EXPECT_TRUE(outbox.List().empty()) << lines[0];
  }
  EXPECT_TRUE(smtps.Messages().empty());
  EXPECT_TRUE(plain.Messages().empty());
}

// "почта.рф" is "xn--80a1acny.xn--p1ai".
TEST_F(MailReportTest, InternationalDomainsArePunycodeInTheEnvelopeAndUtf8LocalPartsNeedSmtpUtf8) {
  // The domain is converted whether or not the server offers SMTPUTF8. A non-ASCII part before the
  // "@" has no such form, so it needs the extension; without it that address is refused locally as
  // permanent and the other one is still served.
  struct TCase {
    bool SmtpUtf8;
    std::string Address, Line;
    std::vector<std::string> Rcpt;
    std::string MailOption;
  } cases[] = {
      {false, "user@почта.рф", kSent + "user@почта.рф", {"user@xn--80a1acny.xn--p1ai"}, ""},
      {true, "user@почта.рф", kSent + "user@почта.рф", {"user@xn--80a1acny.xn--p1ai"}, ""},
      {true,
       "диспетчер@почта.рф, a@example.ru",
       kSent + "диспетчер@почта.рф, a@example.ru",
       {"диспетчер@xn--80a1acny.xn--p1ai", "a@example.ru"},
       "SMTPUTF8"},
      {false,
       "диспетчер@почта.рф, a@example.ru",
       kSent + "a@example.ru; не принят сервером: диспетчер@xn--80a1acny.xn--p1ai: the address needs SMTPUTF8, "
               "which the server does not offer (permanent)",
       {"a@example.ru"},
       ""},
  };
  for (const TCase& c : cases) {
    TSmtpTestServer server(Options([&](TServerOptions& o) { o.SmtpUtf8 = c.SmtpUtf8; }));
    WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=" + c.Address + "\r\n[x]\r\n");
    EXPECT_EQ(Mail(Report("Смена")), c.Line + "\r\n") << c.Address;
    ASSERT_EQ(server.Messages().size(), 1u) << c.Address;
    EXPECT_EQ(FieldValues(server.Envelope(0), "rcpt"), c.Rcpt) << c.Address;
    // The option goes with MAIL only when an address needs it: the second case has a server that
    // offers it and still expects none.
    EXPECT_EQ(Field(server.Envelope(0), "mail_option"), c.MailOption) << c.Address;
  }
}

TEST_F(MailReportTest, DomainWithoutAnAsciiFormIsNamedBeforeConnecting) {
  // The port is closed, so a client that connected before checking the address would report a
  // connect error. The snowman has no valid form in an international domain name.
  WriteIni(std::to_string(test::ClosedPort()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@почта☃.рф\r\n[x]\r\n");
  auto lines = SplitLines(Mail(Report("Смена")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("EMailComposeError" + kFailed +
                                   "No recipient address in \"a@почта☃.рф\" "
                                   "(not an address: \"a@почта☃.рф ("));
}

TEST_F(MailReportTest, LoginTakesTheStrongestMechanismOffered) {
  // The order expected is SCRAM-SHA-256, then CRAM-MD5, then the mechanisms that send the password
  // itself. The offered lists name the weaker ones first, so taking the first match would fail.
  struct TCase {
    std::string Offered, Used;
  } cases[] = {
      {"CRAM-MD5", "CRAM-MD5"},
      {"SCRAM-SHA-256", "SCRAM-SHA-256"},
      {"PLAIN,LOGIN,CRAM-MD5", "CRAM-MD5"},
      {"PLAIN,LOGIN,CRAM-MD5,SCRAM-SHA-256", "SCRAM-SHA-256"},
      {"LOGIN", "LOGIN"},
  };
  for (const TCase& c : cases) {
    TSmtpTestServer server(Options([&](TServerOptions& o) {
      // "=" and "," are separators in SCRAM messages and "=" is one in the ini file too, so the
      // password has to pass through both unchanged.
      o.Auth = "dispatcher:pa55=word,1";
      o.Mechanisms = c.Offered;
    }));
    WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n",
             "Login=dispatcher\r\nPassword=pa55=word,1\r\n");
    EXPECT_EQ(Mail(Report("Смена")), kSent + "a@example.ru\r\n") << c.Offered;
    // A single entry means that the chosen mechanism worked at once, without trying others first.
    EXPECT_THAT(server.AuthMechanisms(), ElementsAre(c.Used)) << c.Offered;
    EXPECT_EQ(server.Messages().size(), 1u) << c.Offered;
  }
}

TEST_F(MailReportTest, ChallengeLoginsRefuseAWrongPasswordAndAServerThatCannotProveItself) {
  // The first two cases have a wrong password, which the server refuses. In the third the password
  // is right but the server's closing signature is not; SCRAM lets the client check it, and the
  // client must then give up before sending mail.
  struct TCase {
    std::string Offered;
    bool WrongProof;
    std::string Password, Line;
  } cases[] = {
      {"CRAM-MD5", false, "wrong-secret",
       "ESmtpLoginError" + kFailed + "login refused: 535 5.7.8 Authentication credentials invalid (permanent)"},
      {"SCRAM-SHA-256", false, "wrong-secret",
       "ESmtpLoginError" + kFailed + "login refused: 535 5.7.8 Authentication credentials invalid (permanent)"},
      {"SCRAM-SHA-256", true, "pa55word",
       "ESmtpLoginError" + kFailed +
           "SCRAM-SHA-256: the server's signature is wrong; the server does not know the password"},
  };
  for (const TCase& c : cases) {
    TSmtpTestServer server(Options([&](TServerOptions& o) {
      o.Auth = "dispatcher:pa55word";
      o.Mechanisms = c.Offered;
      o.WrongScramProof = c.WrongProof;
    }));
    WriteIni(std::to_string(server.Port()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n",
             "Login=dispatcher\r\nPassword=" + c.Password + "\r\n");
    const std::string result = Mail(Report("Смена"));
    EXPECT_EQ(result, c.Line + "\r\n") << c.Offered;
    // The wrong password must not be printed either, as it may be a near miss of the real one.
    EXPECT_THAT(result, Not(HasSubstr(c.Password)));
    EXPECT_TRUE(server.Messages().empty());
  }
}

// Each queued message's line is printed when that message is done, not
// all of them at the end of the pass.
TEST_F(QueuedMailTest, EachRetryIsLoggedAsItIsSent) {
  std::string sections;
  for (int n = 1; n <= 3; ++n)
    sections +=
        "[EMail-" + std::to_string(n) + "]\r\nReports=Смена\r\nAddress=r" + std::to_string(n) + "@example.ru\r\n";
  WriteIni(std::to_string(test::ClosedPort()), sections + "[x]\r\n");
  // The closed port makes all three sections fail, which fills the queue with three entries.
  EXPECT_EQ(SplitLines(MailReport(Report("Смена"), Run())).size(), 3u);
  ASSERT_EQ(outbox_.List().size(), 3u);

  // The greeting delay sets a minimum time for each session, so the gaps between the lines can be
  // measured.
  TSmtpTestServer server(Options([](TServerOptions& o) { o.GreetingDelaySeconds = 0.6; }));
  WriteIni(std::to_string(server.Port()), sections + "[x]\r\n");
  std::vector<std::chrono::steady_clock::time_point> times;
  RetryQueuedMail(Run(), /*ignoreBackoff=*/true, [&](const std::string& line, TMailLineKind) {
    EXPECT_THAT(line, HasSubstr(kSent));
    times.push_back(std::chrono::steady_clock::now());
  });
  ASSERT_EQ(times.size(), 3u);
  // Each gap must hold a whole session of at least 0.6 s; 0.5 leaves a margin. Lines delivered
  // together at the end would be almost no time apart.
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(std::chrono::duration<double>(times[i] - times[i - 1]).count(), 0.5);
  EXPECT_EQ(server.Messages().size(), 3u);
}

// Only a file that cannot be parsed is set aside, with the cause; one that
// cannot be read now stays, named once.
TEST_F(QueuedMailTest, QueueFileThatCannotBeParsedIsSetAsideWithItsCauseAnUnreadableOneStays) {
  const std::string folder = outbox_.Folder();
  // A directory with a queue file's name can be opened but not read, which imitates a read error
  // and works even when the tests run as root.
  std::filesystem::create_directories(folder + "/0000000000000002.msg");  // read() fails: EISDIR
  test::WriteFile(folder + "/0000000000000003.msg", "Report=/r.xls\nSection=EMail-1\nAttempts=many\n");
  TQueuedMail good = outbox_.Entry(Report("Смена"), "EMail-1");
  good.Attempts = 1;
  // Due now, so the first pass tries it, and first failed now, so it is far from being given up.
  good.FirstFailureMs = good.NextAttemptMs = clock_.NowUnixMs();
  outbox_.Save(good);

  std::vector<std::string> lines;
  std::vector<TMailLineKind> kinds;
  const auto sink = [&](const std::string& line, TMailLineKind kind) {
    lines.push_back(line);
    kinds.push_back(kind);
  };
  // The closed port keeps the good entry in the queue after its attempt, which the count of one
  // below relies on.
  WriteIni(std::to_string(test::ClosedPort()), "[EMail-1]\r\nReports=Смена\r\nAddress=a@example.ru\r\n[x]\r\n");
  RetryQueuedMail(Run(), false, sink);
  EXPECT_THAT(lines, ::testing::Contains("Файл очереди почты не прочитан (Is a directory), остается в очереди: " +
                                         folder + "/0000000000000002.msg"));
  EXPECT_THAT(lines, ::testing::Contains(" [ERR] Файл очереди почты не разобран (Attempts is not a number: "
                                         "\"many\"), отложен как " +
                                         folder + "/0000000000000003.msg.bad"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(kinds[0], TMailLineKind::Warning);  // files in name order: the folder first
  EXPECT_EQ(kinds[1], TMailLineKind::Error);
  EXPECT_TRUE(std::filesystem::exists(folder + "/0000000000000002.msg"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/0000000000000003.msg.bad"));
  // Neither the directory nor the renamed file is listed as an entry; the good one remains.
  ASSERT_EQ(outbox_.List().size(), 1u);

  lines.clear();
  // Both passes use the same outbox object. The .bad file is no longer picked up, and the
  // unreadable one, still in place, must not be named a second time.
  RetryQueuedMail(Run(), false, sink);
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("Файл очереди")));
}

}  // namespace
}  // namespace nuv2xls
