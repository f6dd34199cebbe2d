// nuv2xls: the report task. Assembles the Linux services and runs the entry.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/Clock.h"
#include "platform/ConsoleKey.h"
#include "platform/Paths.h"
#include "task/LinuxTaskHost.h"
#include "task/ReportServices.h"
#include "task/SmtpReportMailer.h"
#include "task/TaskEntry.h"
#include "task/TaskReportBuilder.h"
#include "telemetry/TelemetryFactory.h"
#include "xls/XLSFile.h"

namespace {

// A closed standard descriptor would be taken by the next file the task
// opens, and log lines would then land in it.
void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptorsOpen();
  // A log reader that goes away must not end the task: writes then just fail.
  signal(SIGPIPE, SIG_IGN);
  using namespace nuv2xls;
  TLinuxTaskHost host;
  TSystemClock clock;
  TStdinConsoleKey consoleKey;
  std::unique_ptr<TTelemetryLink> link = CreateTelemetryLink();

  TTaskContext context;
  TSmtpReportMailer mailer(context);
  TTaskReportBuilder builder(context, [] { return std::make_unique<TXLSFile>(); });
  context.Host = &host;
  context.Printer = &host;
  context.Link = link.get();
  context.Clock = &clock;
  context.ConsoleKey = &consoleKey;
  context.Builder = &builder;
  context.Mailer = &mailer;
  context.ProgramFolder = ProgramFolder();
  return RunTask(context, argc, argv);
}
