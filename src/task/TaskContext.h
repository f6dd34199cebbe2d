// The process-wide state of the task, created by the entry and passed on.
// The services are owned by whoever assembled the task (main or a test).
#pragma once
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConsoleKey.h"
#include "platform/StopWait.h"
#include "task/ReportServices.h"
#include "task/TaskHost.h"
#include "task/Templates.h"
#include "telemetry/StatusClassCatalogue.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

struct TTaskContext {
  // Services.
  TTaskHost* Host = nullptr;
  TPrinter* Printer = nullptr;  // the host's print functions
  TTelemetryLink* Link = nullptr;
  TClock* Clock = nullptr;
  TConsoleKeySource* ConsoleKey = nullptr;
  TReportBuilderService* Builder = nullptr;
  TReportMailerService* Mailer = nullptr;  // nullptr: this build sends no mail
  std::string ProgramFolder;

  // State of the run.
  TServerRegistration Registration;
  std::vector<std::string> Arguments;       // every command-line argument, program path first
  std::vector<std::string> ArgumentCopies;  // what the process monitor was given
  std::vector<char*> ArgumentVector;
  TStopWait* StopEvent = nullptr;
  TLinkHandle Connection = 0;
  TTemplates Templates;
  bool SettingsFileFound = false;
  StatusClassCatalogue StatusClasses;
};

}  // namespace nuv2xls
