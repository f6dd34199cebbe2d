// The queue of failed report messages as the schedule drives it: simulated
// days over the task's fake clock, a real SMTP server on 127.0.0.1, the real
// mailer and the real state files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "TestSmtpServer.h"
#include "mail/MailOutbox.h"
#include "support/ScheduleHarness.h"
#include "task/Retention.h"
#include "task/SmtpReportMailer.h"

namespace nuv2xls {
namespace {

using test::FieldValues;
using test::InstantOf;
using test::TScheduleHarness;
using test::TServerOptions;
using test::TSmtpTestServer;
using test::Wall;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Writes a real report file for the first call; later periods have no data,
// so that only the queue sends mail after the first pass.
class TFirstReportBuilder final : public TReportBuilderService {
 public:
  // The counter goes up and the hook runs before anything is written, so a test can change
  // settings, files or the queue at a chosen pass; call numbers start at 1. An empty result means
  // the report was built, other text says why it was not.
  std::string BuildReport(const std::string& reportFile, const std::string&, int, TDateTime) override {
    ++calls;
    if (onCall) onCall(calls);
    // Call 1 writes the file, and only while buildFirst is set; from call 2 on there is nothing
    // new to mail.
    if (calls > 1 || !buildFirst) return "Нет данных";
    test::WriteFile(reportFile, std::string(2000, 'r'));
    files.push_back(reportFile);
    return {};
  }
  // Counted per object, so a test that needs another report creates another builder instead of
  // reusing this one.
  int calls = 0;
  bool buildFirst = true;
  std::vector<std::string> files;
  std::function<void(int)> onCall;
};

// Wires a scripted builder and the real mailer into the harness. Member order matters: the zone is
// set up first and torn down last, and the mailer takes h.context, so h has to be declared above
// it.
class MailQueueTest : public ::testing::Test {
 protected:
  MailQueueTest() {
    h.AddTemplate("Опер_m1.xls");
    h.context.Builder = &builder;
    h.context.Mailer = &mailer;
  }
  // Rewriting the file between or during runs is how the tests move the server or change the
  // recipient; the mailer picks up the new values at its next send.
  void WriteIni(int port, const std::string& address = "disp@example.ru") {
    test::WriteFile(h.home / "nuv2xls.ini",
                    "[Main]\nHost=127.0.0.1\nPort=" + std::to_string(port) +
                        "\nFromAddress=nuv2xls@example.ru\n[EMail-1]\nReports=Опер_m1\nAddress=" + address +
                        "\nSubject=Отчет\n[End]\n");
  }
  // The log lines that mention mail: sending, queue and results.
  std::vector<std::string> MailLines() const {
    std::vector<std::string> lines;
    // The search is by bytes and case-sensitive. "Повтор" finds the retry lines, while the line
    // for a deleted report, with its lower-case "повтор", is found through "очеред".
    for (const std::string& l : h.host.Lines())
      if (l.find("почт") != std::string::npos || l.find("Повтор") != std::string::npos ||
          l.find("Отправка") != std::string::npos || l.find("очеред") != std::string::npos ||
          l.find("ошибка с сообщением") != std::string::npos)
        lines.push_back(l);
    return lines;
  }
  // Opens a new outbox on the folder for each call, so the answer comes from the files on disk and
  // not from what a mailer object remembers.
  std::vector<TQueuedMail> Queued() const { return TMailOutbox(TMailOutbox::FolderOf(h.home.Path())).List(); }

  test::TTimeZone zone{"UTC"};
  TScheduleHarness h;
  TFirstReportBuilder builder;
  TSmtpReportMailer mailer{h.context};
};

// Runs a shell command and returns its standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers must check for expected text rather than for absence.
std::string ToolOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// A run that starts at 10:00 builds the _m1 template's report for the minute before, hence 09-59.
// The path is relative to the harness home.
const std::string kReport = "Reports/Опер_m1/20240305-09-59.xls";

// The passes come on the minute, so a retry waits for the first pass at or after its due time. The
// failure at 10:00:10 is due at 10:01:10 and is taken at 10:02:00; five minutes more give
// 10:07:00, fifteen more 10:22:00, where the fourth connection is accepted.
TEST_F(MailQueueTest, ServerDownForThreePassesThenUpGivesExactlyOneDelivery) {
  TSmtpTestServer server([] {
    TServerOptions o;
    o.FailConnections = 3;
    return o;
  }());
  WriteIni(server.Port());
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 40, 0));

  const std::string report = h.home / kReport;
  const std::string refused =
      "ESmtpConnectError ошибка с сообщением : the server refused the session: "
      "421 4.3.2 Service not available, try later (temporary)";
  const std::string retry = "Повтор отправки " + report + " (EMail-1), попытка ";
  EXPECT_THAT(
      MailLines(),
      ElementsAre("Отправка на почту...", refused + " [в очереди: попытка 1, следующая не раньше 05.03.2024 10:01:10]",
                  retry + "2: " + refused + " [в очереди: попытка 2, следующая не раньше 05.03.2024 10:07:00]",
                  retry + "3: " + refused + " [в очереди: попытка 3, следующая не раньше 05.03.2024 10:22:00]",
                  retry + "4:  Отчет отправлен на почту disp@example.ru"))
      << h.host.Text();
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("disp@example.ru"));
  EXPECT_THAT(Queued(), IsEmpty());
  // Every mail line is a whole log entry of its own.
  for (const std::string& line : h.host.Lines()) {
    // MailReport ends each result with CR LF; a result logged without removing it would show here
    // as an empty line or an embedded break.
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
}

TEST_F(MailQueueTest, PermanentRefusalIsNotRetried) {
  TSmtpTestServer server([] {
    TServerOptions o;
    o.RefuseRcpt = {"disp@example.ru=550 5.1.1 Mailbox unavailable"};
    return o;
  }());
  WriteIni(server.Port());
  // Half an hour covers 10:02, 10:07 and 10:22, the passes at which a temporary failure would have
  // been tried again, so the missing retry lines mean something.
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 30, 0));
  EXPECT_THAT(MailLines(), ElementsAre("Отправка на почту...",
                                       "ESmtpSendError ошибка с сообщением : every recipient refused: disp@example.ru: "
                                       "550 5.1.1 Mailbox unavailable (permanent)"));
  EXPECT_THAT(Queued(), IsEmpty());
}

TEST_F(MailQueueTest, QueueSurvivesARestartAndTheSettingsOfTheRetryApply) {
  WriteIni(test::ClosedPort());
  // Stops at 10:00:30, before the retry is due at 10:01:10, so exactly one attempt is on record.
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 0, 30));
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].Attempts, 1);
  EXPECT_EQ(queued[0].NextAttemptMs, InstantOf(Wall(2024, 3, 5, 10, 1, 10)));
  EXPECT_THAT(queued[0].LastResult, StartsWith("ESmtpConnectError ошибка с сообщением : Failed to connect"));
  // What the operator lists.
  const std::string listing =
      ToolOutput("NUV2XLS_HOME='" + h.home.Path() + "' '" NUV2XLS_BIN_DIR "/nuv2xls-report' outbox");
  EXPECT_THAT(listing, HasSubstr(h.home / kReport + "  EMail-1  попыток: 1, первая неудача 05.03.2024 10:00:10, "
                                                    "следующая не раньше 05.03.2024 10:01:10\n    ESmtpConnectError"));

  // A new process: new mailer and schedule; the server is up and the address changed.
  TSmtpTestServer server;
  WriteIni(server.Port(), "new@example.ru");
  // A second mailer object starts with no memory of the first run; what it knows of the failed
  // message comes from the queue folder.
  TSmtpReportMailer restarted(h.context);
  h.context.Mailer = &restarted;
  // With no new report, mail in the second run can come from the queue alone.
  builder.buildFirst = false;
  h.host.messages.clear();
  // Ends at 10:01:00, ten seconds before the stored due time, so a mailer that honoured the
  // backoff here would send nothing.
  h.Run(Wall(2024, 3, 5, 10, 0, 40), Wall(2024, 3, 5, 10, 1, 0));
  // The first pass after a start does not wait out the backoff.
  EXPECT_THAT(MailLines(), ElementsAre("Повтор отправки " + h.home / kReport +
                                       " (EMail-1), попытка 2:  Отчет отправлен на почту new@example.ru"));
  ASSERT_EQ(server.Messages().size(), 1u);
  // The entry was queued while the old address was set; the retry reads the section again and uses
  // the address found there now.
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("new@example.ru"));
  EXPECT_THAT(Queued(), IsEmpty());
}

TEST_F(MailQueueTest, QueuedReportThatRetentionDeletedIsDropped) {
  WriteIni(test::ClosedPort());
  // The second build, at 10:01, comes after a sweep that removed the first report.
  builder.onCall = [this](int call) {
    // Taking 2100 as the current date puts the 2024 report past its retention age. The sweep runs
    // at 10:01, before the first retry can be taken at 10:02.
    if (call == 2) DeleteOutdatedReports(h.context.Templates, h.home / "Reports", Wall(2100, 1, 1), h.host, h.clock);
  };
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 3, 0));
  const std::string report = h.home / kReport;
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_TRUE(h.host.HasLine("Отчет удален, повтор отправки снят с очереди: " + report + " (EMail-1)"))
      << h.host.Text();
  EXPECT_THAT(Queued(), IsEmpty());
  // The missing file is noticed before a send is tried, so no second attempt may appear in the
  // log.
  for (const std::string& line : h.host.Lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("попытка 2")));
}

// Restarted without -c in the same period: the report is built again and
// its fresh message replaces the queued one; the recipient gets one copy.
TEST_F(MailQueueTest, RestartThatBuildsTheReportAgainSendsItOnce) {
  WriteIni(test::ClosedPort());
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 0, 30));
  ASSERT_EQ(Queued().size(), 1u);

  TSmtpTestServer server;
  WriteIni(server.Port());
  // Its own counter starts at zero, so the restarted schedule writes the report once more.
  TFirstReportBuilder rebuilt;
  h.context.Builder = &rebuilt;
  TSmtpReportMailer restarted(h.context);
  h.context.Mailer = &restarted;
  h.host.messages.clear();
  // 10:00:40 is still in the minute of the first run, so the report gets the same name.
  h.Run(Wall(2024, 3, 5, 10, 0, 40), Wall(2024, 3, 5, 10, 1, 0));
  // The same path matters: a queue entry is looked up by report path and section, and only a match
  // lets the fresh message take the old entry's place.
  ASSERT_EQ(rebuilt.files, std::vector<std::string>{h.home / kReport});
  EXPECT_THAT(MailLines(), ElementsAre("Отправка на почту...", " Отчет отправлен на почту disp@example.ru"));
  EXPECT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(Queued(), IsEmpty());
}

// Due 70 ms after the pass's instant: taken by that pass, not a minute later.
TEST_F(MailQueueTest, RetryDueJustAfterThePassIsTakenByIt) {
  TSmtpTestServer server;
  WriteIni(server.Port());
  // Each wait ends 57 ms late, so the pass meant for 10:02:00.000 works with 10:02:00.057.
  h.stop.latencyMs = 57;
  builder.onCall = [this](int call) {
    if (call != 2) return;  // the pass of 10:01
    // A second outbox object on the same folder plants the entry on disk, where the mailer finds
    // it at its next pass.
    TMailOutbox outbox(TMailOutbox::FolderOf(h.home.Path()));
    TQueuedMail entry = outbox.Entry(h.home / kReport, "EMail-1");
    entry.Attempts = 1;
    entry.FirstFailureMs = h.clock.now;
    // Due at 10:02:00.127, which is 127 - 57 = 70 ms after the pass's instant.
    entry.NextAttemptMs = InstantOf(Wall(2024, 3, 5, 10, 2, 0)) + 127;
    outbox.Save(entry);
  };
  // Ends at 10:02:30, before a 10:03 pass could pick the entry up and hide a late retry.
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 2, 30));
  EXPECT_TRUE(h.host.HasLine("Повтор отправки " + h.home / kReport +
                             " (EMail-1), попытка 2:  Отчет отправлен на почту "
                             "disp@example.ru"))
      << h.host.Text();
  EXPECT_EQ(server.Messages().size(), 2u);  // the first send, and the retry
  EXPECT_THAT(Queued(), IsEmpty());
}

// Given up: an error line; the administrator is told once the server takes
// mail again.
TEST_F(MailQueueTest, GivenUpMessageIsAnErrorAndTheAdministratorIsToldWhenTheServerIsBack) {
  const auto ini = [this](int port) {
    test::WriteFile(h.home / "nuv2xls.ini",
                    "[Main]\nHost=127.0.0.1\nPort=" + std::to_string(port) +
                        "\nFromAddress=nuv2xls@example.ru\nRetryHours=1\nAdminAddress=admin@example.ru\n"
                        "[EMail-1]\nReports=Опер_m1\nAddress=disp@example.ru\nSubject=Отчет\n[End]\n");
  };
  ini(test::ClosedPort());
  // With RetryHours=1 the message expires soon after 11:00. The attempts fall at 10:00, 10:02,
  // 10:07 and 10:22, which gives the four in the error line.
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 11, 30, 0));
  const std::string report = h.home / kReport;
  EXPECT_TRUE(h.host.HasLine(" [ERR] Отправка прекращена: " + report + " (EMail-1) не отправлен за 1 ч, попыток: 4"))
      << h.host.Text();
  EXPECT_THAT(Queued(), IsEmpty());

  // Back up: the next report that goes out is followed by the notice.
  TSmtpTestServer server;
  ini(server.Port());
  // A new builder writes a report on its first call; the notice goes out only after a message has
  // been delivered.
  TFirstReportBuilder next;
  h.context.Builder = &next;
  h.host.messages.clear();
  h.Run(Wall(2024, 3, 5, 12, 0, 0), Wall(2024, 3, 5, 12, 0, 30));
  EXPECT_TRUE(
      h.host.HasLine("Администратору admin@example.ru отправлено уведомление о прекращенной отправке, "
                     "сообщений: 1"))
      << h.host.Text();
  const auto messages = server.Messages();
  // Message 0 is the report and message 1 the notice.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(FieldValues(server.Envelope(1), "rcpt"), ElementsAre("admin@example.ru"));
  const std::string notice = test::ReadFile(messages[1]);
  EXPECT_THAT(notice, HasSubstr("Subject: =?windows-1251?"));
  EXPECT_THAT(notice, ::testing::Not(HasSubstr("attachment")));

  // Told once.
  TFirstReportBuilder third;
  h.context.Builder = &third;
  h.Run(Wall(2024, 3, 5, 13, 0, 0), Wall(2024, 3, 5, 13, 0, 30));
  // Report, notice, report: a third message and no fourth shows that the notice was not repeated.
  EXPECT_EQ(server.Messages().size(), 3u);
}

// Through the schedule: the busy mailbox alone waits, and the operator's
// listing says so.
TEST_F(MailQueueTest, TemporarilyRefusedRecipientWaitsAloneAndTheListingNamesIt) {
  TSmtpTestServer server([] {
    TServerOptions o;
    o.RefuseRcpt = {"busy@example.ru=450 4.2.1 Mailbox busy"};
    return o;
  }());
  WriteIni(server.Port(), "disp@example.ru, busy@example.ru");
  h.Run(Wall(2024, 3, 5, 10, 0, 0), Wall(2024, 3, 5, 10, 0, 30));
  EXPECT_THAT(MailLines(),
              ElementsAre("Отправка на почту...",
                          " Отчет отправлен на почту disp@example.ru; не принят сервером: busy@example.ru: "
                          "450 4.2.1 Mailbox busy (temporary) [в очереди для busy@example.ru: попытка 1, "
                          "следующая не раньше 05.03.2024 10:01:10]"));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(FieldValues(server.Envelope(0), "rcpt"), ElementsAre("disp@example.ru"));
  // The home folder is passed as an option here, while the restart test passes it through
  // NUV2XLS_HOME, so both ways are covered.
  const std::string listing = ToolOutput("'" NUV2XLS_BIN_DIR "/nuv2xls-report' outbox --home '" + h.home.Path() + "'");
  EXPECT_THAT(listing, HasSubstr(h.home / kReport + "  EMail-1 (для busy@example.ru)  попыток: 1"));
}

// A relay down from Friday evening to Monday morning: with the defaults the
// queue still holds the report's message, and it goes out once.
TEST(MailQueueWeekend, RelayDownOverAWeekendStillGetsTheMessageWithTheDefaults) {
  // Built without the fixture, which would add the one-minute template; here the hourly template
  // alone sets the pace of the builds.
  test::TTimeZone zone{"UTC"};
  TScheduleHarness h;
  h.AddTemplate("Опер_h1.xls");
  TFirstReportBuilder builder;
  TSmtpReportMailer mailer{h.context};
  h.context.Builder = &builder;
  h.context.Mailer = &mailer;
  TSmtpTestServer server;
  const auto ini = [&h](int port) {
    test::WriteFile(h.home / "nuv2xls.ini", "[Main]\nHost=127.0.0.1\nPort=" + std::to_string(port) +
                                                "\nFromAddress=nuv2xls@example.ru\n[EMail-1]\nReports=Опер_h1\n"
                                                "Address=disp@example.ru\nSubject=Отчет\n[End]\n");
  };
  ini(test::ClosedPort());
  builder.onCall = [&](int call) {
    // The first call is Friday 18:00, so call 63 comes 62 hours later: 6 hours of Friday, 48 of
    // the weekend and 8 of Monday.
    if (call == 63) ini(server.Port());  // Monday 08:00, 62 hours on
  };
  // Running on to 09:30 includes the 09:00 pass, after the settings have been switched to the live
  // server.
  h.Run(Wall(2024, 3, 1, 18, 0, 0), Wall(2024, 3, 4, 9, 30, 0));
  ASSERT_EQ(builder.files.size(), 1u);
  for (const std::string& line : h.host.Lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("Отправка прекращена")));
  EXPECT_TRUE(h.host.HasLine("Повтор отправки " + builder.files[0] +
                             " (EMail-1), попытка 64:  Отчет отправлен на почту "
                             "disp@example.ru"))
      << h.host.Text();
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(TMailOutbox(TMailOutbox::FolderOf(h.home.Path())).List(), IsEmpty());
}

}  // namespace
}  // namespace nuv2xls
