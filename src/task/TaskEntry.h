// The whole life of the process around the schedule: registration with the
// task host, the one telemetry connection, the schedule, the disconnection.
#pragma once

#include "task/TaskContext.h"

namespace nuv2xls {

// Runs the task with the services in context; returns the exit code (0).
int RunTask(TTaskContext& context, int argc, char** argv);

}  // namespace nuv2xls
