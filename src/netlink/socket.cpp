#include "netlink/socket.hpp"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace ifreport::netlink {
namespace {

// Stands for a sender whose address we could not read; any non-zero port is not the kernel.
constexpr std::uint32_t kUnknownSender = std::numeric_limits<std::uint32_t>::max();

class RouteSocket final : public Socket {
 public:
  explicit RouteSocket(int fd) : fd_(fd) {}
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;
  ~RouteSocket() override { ::close(fd_); }

  // The kernel binds the socket to a free port on its first send; asking for the port then saves
  // an explicit bind for every short-lived lookup socket.
  [[nodiscard]] std::uint32_t PortId() override {
    if (port_ == 0) {
      sockaddr_nl local{};
      socklen_t length = sizeof(local);
      if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
          length == sizeof(local) && local.nl_family == AF_NETLINK) {
        port_ = local.nl_pid;
      }
    }
    return port_;
  }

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

  ReceiveResult Receive(std::span<std::byte> buffer) override {
    sockaddr_nl sender{};
    iovec vector{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof(sender);
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(fd_, &header, MSG_TRUNC);
    if (received < 0) {
      return {.error = errno};
    }
    const bool sender_known =
        header.msg_namelen == sizeof(sender) && sender.nl_family == AF_NETLINK;
    return {.length = static_cast<std::size_t>(received),
            .sender_port = sender_known ? sender.nl_pid : kUnknownSender};
  }

  bool EnableStrictChecking() override {
    const int on = 1;
    return ::setsockopt(fd_, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;
  }

 private:
  int fd_;
  std::uint32_t port_ = 0;  // 0 until known; the kernel never gives a user socket port 0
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
