// nuv2xls: the report task. Assembles the Linux services and runs the entry.
#include <fcntl.h>
#include <unistd.h>
#include <csignal>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConsoleKey.h"
#include "platform/Paths.h"
#include "platform/ProgramHelp.h"
#include "task/LinuxTaskHost.h"
#include "task/ReportServices.h"
#include "task/ScheduleOptions.h"
#include "task/SmtpReportMailer.h"
#include "task/TaskEntry.h"
#include "task/TaskReportBuilder.h"
#include "telemetry/TelemetryFactory.h"
#include "xlsx/WorkbookFile.h"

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

const nuv2xls::TProgramHelp kHelp{
    "nuv2xls", "the report task: fills .xls templates with telemetry on a schedule, saves, mails and deletes reports",
    "  nuv2xls SERVER [\\\\HOST] [-d<seconds>] [-p<days>] [-c<count>]\n",
    "  SERVER      the telemetry server (the embedded store Telemetry/SERVER.db)\n"
    "  \\\\HOST      the machine of the server; any other second argument means this one\n"
    "  -d<seconds> build every report that many seconds after its period ends (default 0)\n"
    "  -p<days>    keep reports that many days before today's midnight (default 0)\n"
    "  -c<count>   after a downtime, build at most count missing periods per template (default: none)\n"
    "  The number may also follow as the next argument (-p 62). Any other option or word\n"
    "  is refused (exit status 2) before anything is done.\n"
    "\n"
    "The program's folder is $NUV2XLS_HOME, else the executable's folder: Reports/Templates/,\n"
    "Reports/<template>/, Reports/Filters/, nuv2xls.ini and Telemetry/ live there. SIGTERM or\n"
    "SIGINT stops the task.\n"};

// A first argument that looks like an option, or a long option the task does
// not know, would otherwise be taken for a server name; an option mistyped
// or without its number would leave the retention at 0 days, and the first
// pass would delete every report before today.
std::string UsageProblem(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.compare(0, 2, "--") == 0) return "unknown option " + arg;
  }
  if (argc > 1 && argv[1] && argv[1][0] == '-') return std::string("the server name comes first, not ") + argv[1];
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return nuv2xls::CommandLineProblem(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptorsOpen();
  if (nuv2xls::PrintStandardOption(argc, argv, kHelp, std::cout)) return 0;
  if (const std::string problem = UsageProblem(argc, argv); !problem.empty())
    return nuv2xls::UsageError(kHelp, problem, std::cerr);
  // A log reader that goes away must not end the task: writes then just fail.
  signal(SIGPIPE, SIG_IGN);
  using namespace nuv2xls;
  TLinuxTaskHost host;
  TSystemClock clock;
  TStdinConsoleKey consoleKey;
  std::unique_ptr<TTelemetryLink> link = CreateTelemetryLink();

  TTaskContext context;
  TSmtpReportMailer mailer(context);
  TTaskReportBuilder builder(context, [] { return std::make_unique<TWorkbookFile>(); });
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
