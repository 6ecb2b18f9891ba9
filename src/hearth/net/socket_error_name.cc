/*
 * Turns an errno value into a fixed log name; related codes share one, and unlisted ones become
 * "SocketError".
 */
#include "hearth/net/socket_error_name.h"

#include <cerrno>

namespace hearth {

std::string_view SocketErrorName(int errnoValue) {
  switch (errnoValue) {
    // A blocking send that exceeds SO_SNDTIMEO fails with EAGAIN, hence the time-out name.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two constants are equal, this label would be a duplicate and fail to compile.
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
      return "TimedOut";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNABORTED:
      return "ConnectionAborted";
    case EPIPE:
    case ESHUTDOWN:
      return "Shutdown";
    case ENOTCONN:
      return "NotConnected";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case ENOBUFS:
    case ENOMEM:
      return "NoBufferSpaceAvailable";
    case EMSGSIZE:
      return "MessageSize";
    case EINTR:
      return "Interrupted";
    default:
      return "SocketError";
  }
}

}  // namespace hearth
