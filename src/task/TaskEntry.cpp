#include "task/TaskEntry.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "task/ExportedTexts.h"
#include "task/Retention.h"
#include "task/Schedule.h"

namespace nuv2xls {

namespace {

// strncpy adds no terminator when the text fills the buffer, so the last byte is set by hand. size
// must be at least 1.
void CopyText(char* target, size_t size, const char* text) {
  std::strncpy(target, text, size - 1);
  target[size - 1] = '\0';
}

// Takes the lock at path, noting the server in it; false, after the refusal
// line, when another task holds it. A lock that cannot be taken is said in
// a line, and the task goes on.
bool TakeFolderLock(TTaskHost& host, const std::string& path, const std::string& server,
                    std::unique_ptr<TInstanceLock>& lock,
                    const std::function<std::string(long owner, const std::string& holder)>& refusal,
                    const std::string& unnoticed) {
  long owner = 0;
  std::string holder;
  switch (TInstanceLock::Acquire(path, lock, owner, server, &holder)) {
    case TInstanceLock::TResult::Acquired: break;
    case TInstanceLock::TResult::HeldByOther: host.e_printf(refusal(owner, holder)); return false;
    case TInstanceLock::TResult::Failed:
      host.w_printf("Не удалось заблокировать файл " + DisplayText(path) + ": " + std::strerror(errno) + "; " +
                    unnoticed);
      break;
  }
  return true;
}

}  // namespace

int RunTask(TTaskContext& context, int argc, char** argv) {
  TTaskHost& host = *context.Host;
  if (!context.Printer) context.Printer = &host;

  CopyText(lpszServerTypeString, sizeof lpszServerTypeString, kServerTypeString);
  CopyText(lpszServerTraceName, sizeof lpszServerTraceName, kServerTraceName);

  host.strac_AllocServer(context.Registration, static_cast<int>(getpid()), 0, lpszServerTraceName,
                         lpszServerTypeString);
  host.strac_SetServerState(context.Registration, kStateRegistered);

  context.Arguments.clear();
  for (int i = 0; i < argc; ++i) context.Arguments.emplace_back(argv[i] ? argv[i] : "");
  if (context.Arguments.empty()) context.Arguments.emplace_back("nuv2xls");
  const int count = static_cast<int>(context.Arguments.size() < kMaxRegisteredArguments ? context.Arguments.size()
                                                                                        : kMaxRegisteredArguments);
  context.ArgumentCopies.assign(context.Arguments.begin(), context.Arguments.begin() + count);
  context.ArgumentVector.clear();
  for (std::string& a : context.ArgumentCopies) context.ArgumentVector.push_back(a.data());

  TStartEvent* startEvent = nullptr;
  TStopWait* stopEvent = nullptr;
  host.pmhPmonLocalRegisterProcess(count, context.ArgumentVector.data(), &startEvent, &stopEvent);
  context.StopEvent = stopEvent;
  if (!stopEvent) {
    host.e_printf("Cannot create stop event!\n");
    return kExitStartFailure;
  }
  if (!startEvent) {
    host.e_printf("Cannot create start event!\n");
    return kExitStartFailure;
  }
  if (!startEvent->Signal()) {
    host.e_printf("Couldn't fire start event!\n");
    return kExitStartFailure;
  }
  host.m_printf("Задача запущена\n");
  context.Connection = -1;

  if (count < 2) {
    host.e_printf("Не указано имя сервера для подключения\n");
    return kExitNoServer;
  }
  const std::string& server = context.ArgumentCopies[1];
  std::string machine = ".";
  if (count >= 3 && context.ArgumentCopies[2].compare(0, 2, "\\\\") == 0) machine = context.ArgumentCopies[2];

  // A second task on the same program folder and server would build and
  // mail every report twice.
  std::unique_ptr<TInstanceLock> lock;
  const auto sameServer = [&](long owner, const std::string&) {
    return "Задача для сервера " + DisplayText(server) + " уже запущена в каталоге " +
           DisplayText(context.ProgramFolder) + (owner > 0 ? " (процесс " + std::to_string(owner) + ")" : "") +
           ", вторая завершается\n";
  };
  if (!TakeFolderLock(host, JoinPath(context.ProgramFolder, InstanceLockName(server)), server, lock, sameServer,
                      "вторая задача на этом каталоге не будет обнаружена"))
    return kExitStartFailure;
  // Report folders are the program folder's, not the server's: a task of
  // another server here would write the same report files.
  std::unique_ptr<TInstanceLock> reportsLock;
  const auto otherServer = [&](long owner, const std::string& holder) {
    return "Отчеты каталога " + DisplayText(JoinPath(context.ProgramFolder, "Reports")) +
           " уже формирует задача сервера " + DisplayText(holder) +
           (owner > 0 ? " (процесс " + std::to_string(owner) + ")" : "") + ": задача сервера " + DisplayText(server) +
           " завершается (второму серверу нужен свой каталог программы)\n";
  };
  if (!TakeFolderLock(host, JoinPath(context.ProgramFolder, kReportsLockName), server, reportsLock, otherServer,
                      "задача другого сервера на этом каталоге не будет обнаружена"))
    return kExitStartFailure;

  TTelemetryLink& link = *context.Link;
  context.Connection = link.rlkConnect(machine.c_str(), server.c_str(), 0, 0, 0);
  if (context.Connection != 0) {
    char serverTime[kSystemTimeBufferSize] = {0};
    link.rlkSystemTime(context.Connection, serverTime, 0);
  }
  if (context.Connection == 0 || link.rlkIsConnected(context.Connection) == 0) {
    // The link names what it tried and why it failed (the store file, the cause).
    std::string message =
        "Не удалось соединиться с сервером " + DisplayText(server) + " на машине " + DisplayText(machine);
    if (const std::string cause = link.ConnectError(); !cause.empty()) message += " (" + cause + ")";
    host.e_printf(message);
    return kExitStartFailure;
  }

  host.strac_SetServerState(context.Registration, kStateRunning);
  const bool stopped = TReportSchedule(context).Run(*stopEvent);
  host.m_printf("Задача остановлена");
  host.strac_SetServerState(context.Registration, kStateStopped);
  if (context.Connection != -1) link.rlkDisconnect(context.Connection);
  return stopped ? 0 : kExitStartFailure;
}

}  // namespace nuv2xls
