#include "netlink/socket.hpp"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace ifreport::netlink {
namespace {

// Stands for a sender whose address we could not read; any non-zero port is not the kernel.
constexpr std::uint32_t kUnknownSender = std::numeric_limits<std::uint32_t>::max();
// More than any exchange has queued at once: a reply and its ack, or a dump's chunk and its end.
constexpr std::size_t kMaxSlots = 8;

class RouteSocket final : public Socket {
 public:
  explicit RouteSocket(int fd) : fd_(fd) {}
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;
  ~RouteSocket() override { ::close(fd_); }

  int Send(std::span<const std::byte> datagram) override {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
      const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
      if (sent >= 0) {
        return static_cast<std::size_t>(sent) == datagram.size() ? 0 : EIO;
      }
      if (errno != EINTR) {
        return errno;
      }
    }
  }

  ReceiveBatch Receive(std::span<const std::span<std::byte>> slots,
                       std::span<ReceiveResult> results) override {
    const std::size_t count = std::min({slots.size(), results.size(), kMaxSlots});
    std::array<sockaddr_nl, kMaxSlots> senders{};
    std::array<iovec, kMaxSlots> vectors{};
    std::array<mmsghdr, kMaxSlots> headers{};
    for (std::size_t i = 0; i < count; ++i) {
      vectors[i] = {slots[i].data(), slots[i].size()};
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof(senders[i]);
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    // Blocks for the first datagram only; whatever the kernel queued behind it comes along.
    const int received = ::recvmmsg(fd_, headers.data(), static_cast<unsigned>(count),
                                    MSG_TRUNC | MSG_WAITFORONE, nullptr);
    if (received < 0) {
      return {.error = errno};
    }
    const auto taken = static_cast<std::size_t>(received);
    for (std::size_t i = 0; i < taken; ++i) {
      const msghdr& header = headers[i].msg_hdr;
      const bool sender_known =
          header.msg_namelen == sizeof(senders[i]) && senders[i].nl_family == AF_NETLINK;
      results[i] = {.length = headers[i].msg_len,
                    .sender_port = sender_known ? senders[i].nl_pid : kUnknownSender};
    }
    return {.count = taken};
  }

  bool EnableStrictChecking() override {
    const int on = 1;
    return ::setsockopt(fd_, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Socket> OpenRouteSocket() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    return nullptr;
  }
  return std::make_unique<RouteSocket>(fd);
}

}  // namespace ifreport::netlink
