#include "task/LinuxTaskHost.h"

#include <string>

#include "platform/SystemdNotify.h"

namespace nuv2xls {

namespace {

class TReadinessStartEvent final : public TStartEvent {
 public:
  bool Signal() override { return NotifyServiceManager("READY=1"); }
};

} // namespace

TLinuxTaskHost::TLinuxTaskHost(int fd) : printer_(fd) {}
TLinuxTaskHost::~TLinuxTaskHost() = default;

int TLinuxTaskHost::strac_AllocServer(TServerRegistration& registration, int processId, int, const char* traceName,
                                      const char* typeString) {
  registration.ProcessId = processId;
  registration.TraceName = traceName ? traceName : "";
  registration.TypeString = typeString ? typeString : "";
  return 1;
}

int TLinuxTaskHost::strac_SetServerState(TServerRegistration& registration, int state) {
  std::string note;
  if (state == kStateStopped) note = "STOPPING=1\n";
  note += "STATUS=" + registration.TypeString + " " + registration.TraceName + ": состояние " + std::to_string(state);
  return NotifyServiceManager(note) ? 1 : 0;
}

int TLinuxTaskHost::pmhPmonLocalRegisterProcess(int, char**, TStartEvent** startEvent, TStopWait** stopEvent) {
  if (!stop_) stop_ = TSignalStopEvent::Install();
  if (!start_) start_ = std::make_unique<TReadinessStartEvent>();
  if (startEvent) *startEvent = start_.get();
  if (stopEvent) *stopEvent = stop_.get();
  return stop_ ? 1 : 0;
}

} // namespace nuv2xls
