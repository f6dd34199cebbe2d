// Readiness and status notes to the service manager: one datagram to the
// socket that NOTIFY_SOCKET names. Without NOTIFY_SOCKET there is no one to
// tell, which counts as success.
#pragma once
#include <string_view>

namespace nuv2xls {

// state: newline-separated assignments such as "READY=1". False when
// NOTIFY_SOCKET is set but the note cannot be delivered.
bool NotifyServiceManager(std::string_view state);

} // namespace nuv2xls
