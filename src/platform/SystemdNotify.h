// Readiness and status notes to the service manager: one datagram to the
// socket that NOTIFY_SOCKET names. Without NOTIFY_SOCKET there is no one to
// tell, which counts as success.
#pragma once
#include <string_view>

namespace nuv2xls {

enum class TNotifyResult {
  Sent,
  NoVariable,  // NOTIFY_SOCKET unset or empty: not run by a service manager
  NoSocket,    // the socket it names does not exist or nobody reads it (an inherited variable)
  Failed,      // a name that cannot be a socket, or a send that failed otherwise
};

// state: newline-separated assignments such as "READY=1"; error gets errno
// of a failed send.
TNotifyResult SendServiceNote(std::string_view state, int* error = nullptr);

// True when the note was sent or NOTIFY_SOCKET is unset.
bool NotifyServiceManager(std::string_view state);

}  // namespace nuv2xls
