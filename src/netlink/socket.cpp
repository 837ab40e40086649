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
  RouteSocket(int fd, std::uint32_t port) : fd_(fd), port_(port) {}
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;
  ~RouteSocket() override { ::close(fd_); }

  [[nodiscard]] std::uint32_t PortId() const override { return port_; }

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

  ReceiveResult Receive(std::span<std::byte> buffer, ReceiveMode mode) override {
    sockaddr_nl sender{};
    iovec vector{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof(sender);
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    const int flags = MSG_TRUNC | (mode == ReceiveMode::kPeek ? MSG_PEEK : 0);
    const ssize_t received = ::recvmsg(fd_, &header, flags);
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
  std::uint32_t port_;
};

}  // namespace

std::unique_ptr<Socket> OpenRouteSocket() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    return nullptr;
  }
  // Binding to port 0 lets the kernel choose a free port; we learn it to check replies against.
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  socklen_t length = sizeof(local);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      length != sizeof(local) || local.nl_family != AF_NETLINK) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<RouteSocket>(fd, local.nl_pid);
}

}  // namespace ifreport::netlink
