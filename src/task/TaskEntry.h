// The whole life of the process around the schedule: registration with the
// task host, the one telemetry connection, the schedule, the disconnection.
#pragma once

#include "task/TaskContext.h"

namespace nuv2xls {

// Exit codes: 0 when the schedule ran until it was stopped (the stop event,
// a key); kExitStartFailure when the task could not start (events, another
// task holding the folder, no connection) or its schedule ended by itself
// (no templates); kExitNoServer without a server name, a command line that
// cannot run (as the usage errors, which the service manager does not retry).
constexpr int kExitStartFailure = 1;
constexpr int kExitNoServer = 2;

// Runs the task with the services in context; returns the exit code.
int RunTask(TTaskContext& context, int argc, char** argv);

}  // namespace nuv2xls
