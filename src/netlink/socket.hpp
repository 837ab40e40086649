// The socket seam: the real routing-netlink socket, or a scripted fake in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace ifreport::netlink {

enum class ReceiveMode : std::uint8_t { kPeek, kConsume };

struct ReceiveResult {
  int error = 0;                  // errno of the failed receive, 0 on success
  std::size_t length = 0;         // the datagram's whole length, even when it did not fit
  std::uint32_t sender_port = 0;  // the sender's netlink port; 0 is the kernel
};

class Socket {
 public:
  virtual ~Socket() = default;

  // The port id the kernel addresses our replies to.
  [[nodiscard]] virtual std::uint32_t PortId() const = 0;

  // Sends one request datagram to the kernel. Returns 0 or an errno.
  virtual int Send(std::span<const std::byte> datagram) = 0;

  // Copies at most buffer.size() bytes of the next datagram into buffer and reports the
  // datagram's whole length. kPeek leaves the datagram queued.
  virtual ReceiveResult Receive(std::span<std::byte> buffer, ReceiveMode mode) = 0;

  // Asks the kernel to check requests strictly and honour their filters. False if refused.
  virtual bool EnableStrictChecking() = 0;
};

using SocketFactory = std::function<std::unique_ptr<Socket>()>;

// An AF_NETLINK/NETLINK_ROUTE socket in the process's network namespace; nullptr on failure.
std::unique_ptr<Socket> OpenRouteSocket();

}  // namespace ifreport::netlink
