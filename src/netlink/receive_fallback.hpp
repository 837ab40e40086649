// Sockets that still receive where the batch receive is refused.
#pragma once

#include "netlink/socket.hpp"

namespace ifreport::netlink {

// Wraps every socket that open_socket opens. Their receives take each datagram with the queued
// ones behind it, as Socket::Receive does, until one is refused as a call the platform does not
// offer: its flags (gVisor rejects MSG_WAITFORONE with EINVAL) or the call itself (a seccomp
// filter answers EPERM or ENOSYS). From then on every receive of every socket from this factory
// takes one datagram at a time, so that a run meets the refusal once.
SocketFactory WithReceiveFallback(SocketFactory open_socket);

}  // namespace ifreport::netlink
