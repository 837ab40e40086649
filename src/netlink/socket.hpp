// The socket seam: the real routing-netlink socket, or a scripted fake in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace ifreport::netlink {

struct ReceiveResult {
  int error = 0;                  // errno of the failed receive, 0 on success
  std::size_t length = 0;         // the datagram's whole length, even when it did not fit
  std::uint32_t sender_port = 0;  // the sender's netlink port; 0 is the kernel
};

class Socket {
 public:
  virtual ~Socket() = default;

  // The port id the kernel addresses our replies to; known once a request has been sent.
  [[nodiscard]] virtual std::uint32_t PortId() = 0;

  // Sends one request datagram to the kernel. Returns 0 or an errno.
  virtual int Send(std::span<const std::byte> datagram) = 0;

  // Takes the next datagram off the socket, copies at most buffer.size() bytes of it into buffer
  // and reports its whole length, so that a datagram that did not fit can be told apart.
  virtual ReceiveResult Receive(std::span<std::byte> buffer) = 0;

  // Asks the kernel to check requests strictly and honour their filters. False if refused.
  virtual bool EnableStrictChecking() = 0;
};

using SocketFactory = std::function<std::unique_ptr<Socket>()>;

// An AF_NETLINK/NETLINK_ROUTE socket in the process's network namespace; nullptr on failure.
std::unique_ptr<Socket> OpenRouteSocket();

}  // namespace ifreport::netlink
