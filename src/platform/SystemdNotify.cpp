/*
 * Sends one datagram to the Unix socket named in the environment and sorts the outcome into a
 * TNotifyResult. The name is checked before the socket is opened, so those early returns have no
 * descriptor to close. NotifyServiceManager reduces the result to a bool.
 */
#include "platform/SystemdNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace nuv2xls {

TNotifyResult SendServiceNote(std::string_view state, int* error) {
  if (error) *error = 0;
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return TNotifyResult::NoVariable;
  const size_t length = std::strlen(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The limit is strict so that a zero from the cleared address still ends a path: with a 108-byte
  // sun_path, 107 characters fit.
  if ((path[0] != '/' && path[0] != '@') || length >= sizeof address.sun_path) return TNotifyResult::Failed;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = '\0';  // abstract socket name
  // Only the name's own bytes count, since trailing zeros would be part of an abstract name.
  const socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = errno;
    return TNotifyResult::Failed;
  }
  ssize_t sent;
  do
    sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), addressLength);
  while (sent < 0 && errno == EINTR);
  // Saved before close, which may overwrite errno.
  const int sendError = sent < 0 ? errno : 0;
  ::close(fd);
  if (sent == static_cast<ssize_t>(state.size())) return TNotifyResult::Sent;
  if (error) *error = sendError;
  return sendError == ENOENT || sendError == ECONNREFUSED ? TNotifyResult::NoSocket : TNotifyResult::Failed;
}

bool NotifyServiceManager(std::string_view state) {
  const TNotifyResult result = SendServiceNote(state);
  return result == TNotifyResult::Sent || result == TNotifyResult::NoVariable;
}

}  // namespace nuv2xls
