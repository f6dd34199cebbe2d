#include "task/LinuxTaskHost.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SystemdNotify.h"
#include "task/Retention.h"

namespace nuv2xls {

namespace {

// NOTIFY_SOCKET naming a socket that is not there was inherited from a
// service by a process the service manager did not start (a shell opened
// from it, a test): the task runs on, says so once, and sends no more notes.
class TReadinessStartEvent final : public TStartEvent {
 public:
  TReadinessStartEvent(TPrinter& printer, bool& noServiceManager)
      : printer_(printer), noServiceManager_(noServiceManager) {}
  bool Signal() override {
    int error = 0;
    switch (SendServiceNote("READY=1", &error)) {
      case TNotifyResult::Sent:
      case TNotifyResult::NoVariable: return true;
      case TNotifyResult::NoSocket:
        noServiceManager_ = true;
        printer_.d_printf("Сокет диспетчера служб \"" + DisplayText(std::getenv("NOTIFY_SOCKET")) + "\" недоступен (" +
                          std::strerror(error) + "): задача запущена не диспетчером служб и работает без уведомлений");
        return true;
      case TNotifyResult::Failed: break;
    }
    return false;
  }

 private:
  TPrinter& printer_;
  bool& noServiceManager_;
};

const char* StateText(int state) {
  switch (state) {
    case kStateRegistered: return "запуск, подключение к серверу телеметрии";
    case kStateRunning: return "работает, отчеты формируются по расписанию";
    case kStateStopped: return "остановлена";
    default: return "состояние неизвестно";
  }
}

}  // namespace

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
  if (noServiceManager_) return 1;
  std::string note;
  if (state == kStateStopped) note = "STOPPING=1\n";
  note += "STATUS=" + registration.TypeString + " " + registration.TraceName + ": " + StateText(state);
  return NotifyServiceManager(note) ? 1 : 0;
}

// A start-up error is also the service's status: systemctl status shows why
// the task ended.
void TLinuxTaskHost::e_printf(std::string_view message) {
  printer_.e_printf(message);
  if (noServiceManager_) return;
  std::string status(message);
  while (!status.empty() && (status.back() == '\n' || status.back() == '\r')) status.pop_back();
  for (char& c : status)
    if (c == '\n' || c == '\r') c = ' ';
  NotifyServiceManager("STATUS=" + status);
}

int TLinuxTaskHost::pmhPmonLocalRegisterProcess(int, char**, TStartEvent** startEvent, TStopWait** stopEvent) {
  if (!stop_) stop_ = TSignalStopEvent::Install();
  if (!start_) start_ = std::make_unique<TReadinessStartEvent>(printer_, noServiceManager_);
  if (startEvent) *startEvent = start_.get();
  if (stopEvent) *stopEvent = stop_.get();
  return stop_ ? 1 : 0;
}

}  // namespace nuv2xls
