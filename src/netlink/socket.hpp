// The socket seam: the real routing-netlink socket, or a scripted fake in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace ifreport::netlink {

// One datagram taken off the socket.
struct ReceiveResult {
  std::size_t length = 0;         // the datagram's whole length, even when it did not fit
  std::uint32_t sender_port = 0;  // the sender's netlink port; 0 is the kernel
};

struct ReceiveBatch {
  int error = 0;          // errno of the failed receive, 0 on success
  std::size_t count = 0;  // datagrams taken, described by the first `count` results
};

class Socket {
 public:
  virtual ~Socket() = default;

  // Sends one request datagram to the kernel. Returns 0 or an errno.
  virtual int Send(std::span<const std::byte> datagram) = 0;

  // Waits for the next datagram and takes it together with those already queued behind it, at
  // most one per slot: datagram i goes into slots[i], of which at most slots[i].size() bytes are
  // copied, and is described by results[i], so that a datagram that did not fit can be told
  // apart.
  virtual ReceiveBatch Receive(std::span<const std::span<std::byte>> slots,
                               std::span<ReceiveResult> results) = 0;

  // Waits for the next datagram and takes it alone, with the same contract as one slot of
  // Receive. Returns 0 or an errno.
  virtual int ReceiveOne(std::span<std::byte> slot, ReceiveResult& result) = 0;

  // Asks the kernel to check requests strictly and honour their filters. False if refused.
  virtual bool EnableStrictChecking() = 0;

  // Asks for a receive buffer of `bytes`, beyond the system's cap where the process may. Returns
  // the size the socket then has, or 0 when it cannot tell.
  virtual std::size_t SetReceiveBuffer(std::size_t bytes) = 0;
};

using SocketFactory = std::function<std::unique_ptr<Socket>()>;

// An AF_NETLINK/NETLINK_ROUTE socket in the process's network namespace; nullptr on failure. It
// never takes descriptor 0, 1 or 2, even when the process started with one of them closed.
std::unique_ptr<Socket> OpenRouteSocket();

}  // namespace ifreport::netlink
