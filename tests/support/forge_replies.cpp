// Preloaded into the report, plays a hostile local process: before each request that a netlink
// socket sends, it sends that socket a forged answer from a netlink socket of its own. The forgery
// carries the request's sequence number and names the socket's port, as the kernel's answer will,
// and it arrives first; only its sender tells it apart. It answers a link dump with a link named
// "forged0", a lookup with a bridge of that name, and an address dump with 192.0.2.66, each
// followed by the end of the dump or the ack, so that a report that takes any of it differs.
// Each forgery delivered appends a line to the file that IFREPORT_FORGERY_RECORD names.

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using SendTo = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);

class Forgery {
 public:
  void Begin(std::uint16_t type, std::uint16_t flags, std::uint32_t sequence, std::uint32_t port) {
    message_start_ = length_;
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    header.nlmsg_pid = port;
    Append(&header, sizeof(header));
  }
  void Append(const void* bytes, std::size_t size) {
    if (length_ + NLMSG_ALIGN(size) > bytes_.size()) {
      return;
    }
    std::memcpy(bytes_.data() + length_, bytes, size);
    length_ += NLMSG_ALIGN(size);
  }
  void Attribute(std::uint16_t type, const void* value, std::size_t size) {
    nlattr header{};
    header.nla_len = static_cast<std::uint16_t>(sizeof(header) + size);
    header.nla_type = type;
    Append(&header, sizeof(header));
    Append(value, size);
  }
  std::size_t BeginNested(std::uint16_t type) {
    const std::size_t start = length_;
    Attribute(type, nullptr, 0);
    return start;
  }
  void EndNested(std::size_t start) { SetLength16(start, length_ - start); }
  void End() { SetLength32(message_start_, length_ - message_start_); }
  void Code(std::int32_t code) { Append(&code, sizeof(code)); }

  [[nodiscard]] const std::byte* data() const { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const { return length_; }

 private:
  void SetLength16(std::size_t at, std::size_t length) {
    const auto value = static_cast<std::uint16_t>(length);
    std::memcpy(bytes_.data() + at, &value, sizeof(value));
  }
  void SetLength32(std::size_t at, std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    std::memcpy(bytes_.data() + at, &value, sizeof(value));
  }
  std::array<std::byte, 1024> bytes_{};
  std::size_t length_ = 0;
  std::size_t message_start_ = 0;
};

void ForgeLink(Forgery& forgery, std::uint32_t sequence, std::uint32_t port, bool dump) {
  forgery.Begin(RTM_NEWLINK, dump ? NLM_F_MULTI : 0, sequence, port);
  ifinfomsg link{};
  link.ifi_index = 4242;
  link.ifi_flags = IFF_UP | IFF_POINTOPOINT;
  forgery.Append(&link, sizeof(link));
  forgery.Attribute(IFLA_IFNAME, "forged0", sizeof("forged0"));
  const std::array<unsigned char, 6> address{0x02, 0x66, 0x66, 0x66, 0x66, 0x66};
  forgery.Attribute(IFLA_ADDRESS, address.data(), address.size());
  const std::size_t info = forgery.BeginNested(IFLA_LINKINFO | NLA_F_NESTED);
  forgery.Attribute(IFLA_INFO_KIND, "bridge", sizeof("bridge"));
  forgery.EndNested(info);
  forgery.End();
}

void ForgeAddress(Forgery& forgery, std::uint32_t sequence, std::uint32_t port,
                  std::uint32_t index) {
  forgery.Begin(RTM_NEWADDR, NLM_F_MULTI, sequence, port);
  ifaddrmsg address{};
  address.ifa_family = AF_INET;
  address.ifa_prefixlen = 32;
  address.ifa_index = index;
  forgery.Append(&address, sizeof(address));
  const std::array<unsigned char, 4> local{192, 0, 2, 66};
  forgery.Attribute(IFA_LOCAL, local.data(), local.size());
  forgery.End();
}

void ForgeEnd(Forgery& forgery, std::uint32_t sequence, std::uint32_t port, bool dump) {
  forgery.Begin(dump ? NLMSG_DONE : NLMSG_ERROR, dump ? NLM_F_MULTI : 0, sequence, port);
  forgery.Code(0);
  if (!dump) {
    // An ack carries the header of the request it answers.
    nlmsghdr request{};
    request.nlmsg_seq = sequence;
    forgery.Append(&request, sizeof(request));
  }
  forgery.End();
}

void Record() {
  const char* path = std::getenv("IFREPORT_FORGERY_RECORD");
  if (path == nullptr) {
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, "forged\n", 7);
    ::close(fd);
  }
}

// The port of a netlink socket, bound now if it is not yet, as its first send would bind it.
bool PortOf(int fd, std::uint32_t& port) {
  sockaddr_nl address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.nl_family != AF_NETLINK) {
    return false;
  }
  if (address.nl_pid == 0) {
    sockaddr_nl any{};
    any.nl_family = AF_NETLINK;
    length = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return false;
    }
  }
  port = address.nl_pid;
  return port != 0;
}

void ForgeAnswer(SendTo send_to, int fd, const void* request, std::size_t size) {
  nlmsghdr header{};
  std::uint32_t port = 0;
  if (size < sizeof(header) || !PortOf(fd, port)) {
    return;
  }
  std::memcpy(&header, request, sizeof(header));
  const bool dump = (header.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
  Forgery forgery;
  if (header.nlmsg_type == RTM_GETLINK) {
    ForgeLink(forgery, header.nlmsg_seq, port, dump);
  } else if (header.nlmsg_type == RTM_GETADDR) {
    ifaddrmsg asked{};
    if (size >= sizeof(header) + sizeof(asked)) {
      std::memcpy(&asked, static_cast<const std::byte*>(request) + sizeof(header), sizeof(asked));
    }
    ForgeAddress(forgery, header.nlmsg_seq, port, asked.ifa_index);
  } else {
    return;
  }
  ForgeEnd(forgery, header.nlmsg_seq, port, dump);

  static const int forger = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl target{};
  target.nl_family = AF_NETLINK;
  target.nl_pid = port;
  if (forger >= 0 &&
      send_to(forger, forgery.data(), forgery.size(), 0, reinterpret_cast<const sockaddr*>(&target),
              sizeof(target)) == static_cast<ssize_t>(forgery.size())) {
    Record();
  }
}

}  // namespace

extern "C" ssize_t sendto(int fd, const void* buffer, size_t size, int flags,
                          const sockaddr* address, socklen_t address_length) {
  static const auto real = reinterpret_cast<SendTo>(::dlsym(RTLD_NEXT, "sendto"));
  if (real == nullptr) {
    return -1;
  }
  ForgeAnswer(real, fd, buffer, size);
  return real(fd, buffer, size, flags, address, address_length);
}
