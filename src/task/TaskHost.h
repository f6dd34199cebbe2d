// The task-host library as the task calls it: registration with the trace
// server and its state, registration with the process monitor (which hands
// out the start and stop events), and the three print functions (TPrinter).
#pragma once
#include <string>

#include "platform/Printer.h"
#include "platform/StopWait.h"

namespace nuv2xls {

// Filled by strac_AllocServer, passed to every strac_SetServerState.
struct TServerRegistration {
  int ProcessId = 0;
  std::string TraceName;
  std::string TypeString;
};

// Signalled once to say that the task runs.
class TStartEvent {
 public:
  virtual ~TStartEvent() = default;
  virtual bool Signal() = 0;
};

// The event objects stay owned by the host; nullptr means "not created".
class TTaskHost : public TPrinter {
 public:
  virtual int strac_AllocServer(TServerRegistration& registration, int processId, int reserved, const char* traceName,
                                const char* typeString) = 0;
  virtual int strac_SetServerState(TServerRegistration& registration, int state) = 0;
  // count: entries of vector, program path first, at most 10.
  virtual int pmhPmonLocalRegisterProcess(int count, char** vector, TStartEvent** startEvent,
                                          TStopWait** stopEvent) = 0;
};

// Server states the task reports.
constexpr int kStateRegistered = 0;
constexpr int kStateRunning = 1;
constexpr int kStateStopped = 2;

constexpr int kMaxRegisteredArguments = 10;

}  // namespace nuv2xls
