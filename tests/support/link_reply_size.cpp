// Asks the kernel for one link by name with its SR-IOV virtual functions, as the report's lookup
// does, and prints what the answer looks like on the wire: the reply's size, the length that its
// IFLA_VFINFO_LIST header writes, and the list's true length as its IFLA_VF_INFO children add up.
// For describing a kernel guest; it trusts the kernel, and is no part of the report.
//
// usage: link_reply_size NAME
// prints: reply BYTES list WRITTEN true TRUE (or "list none")

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Request {
  nlmsghdr header;
  ifinfomsg link;
  nlattr mask_header;
  std::uint32_t mask;
  nlattr name_header;
  char name[IFNAMSIZ];
};

std::size_t AlignUp(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

std::uint16_t AttributeLength(const std::byte* at) {
  std::uint16_t length = 0;
  std::memcpy(&length, at, sizeof(length));
  return length;
}

std::uint16_t AttributeType(const std::byte* at) {
  std::uint16_t type = 0;
  std::memcpy(&type, at + 2, sizeof(type));
  return static_cast<std::uint16_t>(type & NLA_TYPE_MASK);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strlen(argv[1]) >= IFNAMSIZ) {
    std::fprintf(stderr, "usage: link_reply_size NAME\n");
    return 2;
  }
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  const int buffer = 64 << 20;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof(buffer)) != 0) {
    std::perror("socket");
    return 1;
  }
  Request request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.link.ifi_family = AF_UNSPEC;
  request.mask_header.nla_len = sizeof(nlattr) + sizeof(std::uint32_t);
  request.mask_header.nla_type = IFLA_EXT_MASK;
  request.mask = RTEXT_FILTER_VF;
  request.name_header.nla_len = sizeof(nlattr) + IFNAMSIZ;
  request.name_header.nla_type = IFLA_IFNAME;
  std::strcpy(request.name, argv[1]);
  if (::send(fd, &request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request))) {
    std::perror("send");
    return 1;
  }
  const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
  if (size < static_cast<ssize_t>(NLMSG_HDRLEN + sizeof(ifinfomsg))) {
    std::perror("recv");
    return 1;
  }
  std::vector<std::byte> reply(static_cast<std::size_t>(size));
  if (::recv(fd, reply.data(), reply.size(), 0) != size) {
    std::perror("recv");
    return 1;
  }
  nlmsghdr header{};
  std::memcpy(&header, reply.data(), sizeof(header));
  if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len > reply.size()) {
    std::fprintf(stderr, "no link message\n");
    return 1;
  }
  // The attributes before the list have right lengths; the list is the one that may wrap.
  std::size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
  const std::size_t end = header.nlmsg_len;
  while (at + sizeof(nlattr) <= end && AttributeType(reply.data() + at) != IFLA_VFINFO_LIST) {
    const std::uint16_t length = AttributeLength(reply.data() + at);
    if (length < sizeof(nlattr)) {
      break;
    }
    at += AlignUp(length);
  }
  if (at + sizeof(nlattr) > end || AttributeType(reply.data() + at) != IFLA_VFINFO_LIST) {
    std::printf("reply %zd list none\n", size);
    return 0;
  }
  const std::uint16_t written = AttributeLength(reply.data() + at);
  std::size_t child = at + sizeof(nlattr);
  while (child + sizeof(nlattr) <= end && AttributeType(reply.data() + child) == IFLA_VF_INFO &&
         AttributeLength(reply.data() + child) >= sizeof(nlattr)) {
    child += AlignUp(AttributeLength(reply.data() + child));
  }
  std::printf("reply %zd list %u true %zu\n", size, written, child - at);
  return 0;
}
