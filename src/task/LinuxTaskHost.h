// The task host on Linux: print functions as whole UTF-8 lines on stdout
// (journal priorities under systemd), SIGTERM/SIGINT/SIGHUP as the stop event,
// readiness to systemd as the start event, and the server state as the
// service's status text.
#pragma once
#include <memory>

#include "platform/Printer.h"
#include "task/TaskHost.h"

namespace nuv2xls {

class TLinuxTaskHost final : public TTaskHost {
 public:
  explicit TLinuxTaskHost(int fd = 1);
  ~TLinuxTaskHost() override;

  int strac_AllocServer(TServerRegistration& registration, int processId, int reserved, const char* traceName,
                        const char* typeString) override;
  int strac_SetServerState(TServerRegistration& registration, int state) override;
  int pmhPmonLocalRegisterProcess(int count, char** vector, TStartEvent** startEvent, TStopWait** stopEvent) override;

  void d_printf(std::string_view message) override { printer_.d_printf(message); }
  void m_printf(std::string_view message) override { printer_.m_printf(message); }
  void e_printf(std::string_view message) override;
  void w_printf(std::string_view message) override { printer_.w_printf(message); }
  void f_printf(std::string_view message) override { printer_.f_printf(message); }

 private:
  TStreamPrinter printer_;
  std::unique_ptr<TStartEvent> start_;
  std::unique_ptr<TStopWait> stop_;
  bool noServiceManager_ = false;  // NOTIFY_SOCKET named no socket: no notes are sent
};

}  // namespace nuv2xls
