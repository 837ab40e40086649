#include "netlink/socket.hpp"

#include <fcntl.h>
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
// The kernel doubles what it is asked for, in an int.
constexpr std::size_t kLargestReceiveBuffer = std::numeric_limits<int>::max() / 2;

std::uint32_t SenderPort(const msghdr& header, const sockaddr_nl& sender) {
  const bool known = header.msg_namelen == sizeof(sender) && sender.nl_family == AF_NETLINK;
  return known ? sender.nl_pid : kUnknownSender;
}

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
      results[i] = {.length = headers[i].msg_len,
                    .sender_port = SenderPort(headers[i].msg_hdr, senders[i])};
    }
    return {.count = taken};
  }

  int ReceiveOne(std::span<std::byte> slot, ReceiveResult& result) override {
    sockaddr_nl sender{};
    iovec vector{slot.data(), slot.size()};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof(sender);
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(fd_, &header, MSG_TRUNC);
    if (received < 0) {
      return errno;
    }
    result = {.length = static_cast<std::size_t>(received),
              .sender_port = SenderPort(header, sender)};
    return 0;
  }

  bool EnableStrictChecking() override {
    const int on = 1;
    return ::setsockopt(fd_, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;
  }

  std::size_t SetReceiveBuffer(std::size_t bytes) override {
    const int asked = static_cast<int>(std::min<std::size_t>(bytes, kLargestReceiveBuffer));
    // SO_RCVBUFFORCE passes net.core.rmem_max but needs CAP_NET_ADMIN; SO_RCVBUF stops there.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof(asked)) != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked));
    }
    int size = 0;
    socklen_t length = sizeof(size);
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0 || size < 0) {
      return 0;
    }
    return static_cast<std::size_t>(size);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Socket> OpenRouteSocket() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // The process started with a standard descriptor closed. Left there, the socket would take
    // whatever is written to that descriptor, report lines included; moved away, such writes
    // fail as they should.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
  }
  if (fd < 0) {
    return nullptr;
  }
  return std::make_unique<RouteSocket>(fd);
}

}  // namespace ifreport::netlink
