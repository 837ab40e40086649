// The floor under the report's cost: exactly the report's requests with the fewest syscalls the
// contract allows, and no checking at all (it trusts every length the kernel gives, so it is
// only fit to be measured). One link dump; per interface one lookup by name on a socket of its
// own and one address dump; one write per line. It prints the same lines as ifreport for hosts
// without tunnels or IPv4-mapped addresses.
#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSlot = 32768;
alignas(8) char slots[2][kSlot];

void Line(const char* label, const std::string& value) {
  const std::string line = label + value + " \n";
  (void)!write(1, line.data(), line.size());
}

// Sends the request and hands each message of the answer to on_message, up to the ack or the end.
template <typename OnMessage>
void Exchange(int fd, nlmsghdr* request, OnMessage on_message) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  sendto(fd, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
  for (;;) {
    iovec vectors[2] = {{slots[0], kSlot}, {slots[1], kSlot}};
    mmsghdr headers[2] = {};
    for (int i = 0; i < 2; ++i) {
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = recvmmsg(fd, headers, 2, MSG_WAITFORONE, nullptr);
    for (int i = 0; i < got; ++i) {
      unsigned length = headers[i].msg_len;
      for (auto* m = reinterpret_cast<nlmsghdr*>(slots[i]); NLMSG_OK(m, length);
           m = NLMSG_NEXT(m, length)) {
        if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_ERROR) {
          return;
        }
        on_message(m);
      }
    }
  }
}

struct Request {
  nlmsghdr header;
  union {
    ifinfomsg link;
    ifaddrmsg address;
  };
  char attributes[64];
};

void AddAttribute(Request& r, unsigned short type, const void* data, unsigned short length) {
  auto* a =
      reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&r) + NLMSG_ALIGN(r.header.nlmsg_len));
  a->rta_type = type;
  a->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
  std::memcpy(RTA_DATA(a), data, length);
  r.header.nlmsg_len = NLMSG_ALIGN(r.header.nlmsg_len) + RTA_ALIGN(a->rta_len);
}

Request LinkRequest(unsigned short flags, unsigned mask) {
  Request r{};
  r.header = {NLMSG_LENGTH(sizeof(ifinfomsg)), RTM_GETLINK, flags, 1, 0};
  AddAttribute(r, IFLA_EXT_MASK, &mask, sizeof(mask));
  return r;
}

std::string Hex(const unsigned char* bytes, unsigned length) {
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    if (i != 0) text += ':';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

int main() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  const int on = 1;
  setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on));
  struct Entry {
    int index;
    unsigned flags;
    std::string name;
  };
  std::vector<Entry> entries;
  Request dump = LinkRequest(NLM_F_REQUEST | NLM_F_DUMP, RTEXT_FILTER_SKIP_STATS);
  Exchange(fd, &dump.header, [&](nlmsghdr* m) {
    auto* link = static_cast<ifinfomsg*>(NLMSG_DATA(m));
    int length = static_cast<int>(IFLA_PAYLOAD(m));
    for (rtattr* a = IFLA_RTA(link); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
      if (a->rta_type == IFLA_IFNAME) {
        entries.push_back({link->ifi_index, link->ifi_flags, static_cast<char*>(RTA_DATA(a))});
      }
    }
  });
  unsigned sequence = 1;
  for (const Entry& entry : entries) {
    Line("Looking at iface: ", entry.name);
    const int lookup = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    Request by_name = LinkRequest(NLM_F_REQUEST | NLM_F_ACK, RTEXT_FILTER_VF);
    AddAttribute(by_name, IFLA_IFNAME, entry.name.c_str(),
                 static_cast<unsigned short>(entry.name.size() + 1));
    std::string kind = "device";
    std::string hardware;
    Exchange(lookup, &by_name.header, [&](nlmsghdr* m) {
      int length = static_cast<int>(IFLA_PAYLOAD(m));
      for (rtattr* a = IFLA_RTA(static_cast<ifinfomsg*>(NLMSG_DATA(m))); RTA_OK(a, length);
           a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_ADDRESS) {
          hardware = Hex(static_cast<unsigned char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        } else if (a->rta_type == IFLA_LINKINFO) {
          int info_length = static_cast<int>(RTA_PAYLOAD(a));
          for (auto* i = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(i, info_length);
               i = RTA_NEXT(i, info_length)) {
            if (i->rta_type == IFLA_INFO_KIND) kind = static_cast<char*>(RTA_DATA(i));
          }
        }
      }
    });
    close(lookup);
    Line("", kind == "tun" ? "tuntap" : kind);
    if (kind == "bridge") Line("FOUND BRIDGE!! ", hardware);
    if (entry.flags & IFF_POINTOPOINT) Line("FOUND POINTTOPOINT!! ", hardware);
    std::string flags;
    const char* names[] = {"up", "broadcast", "loopback", "pointtopoint", "multicast"};
    const unsigned bits[] = {IFF_UP, IFF_BROADCAST, IFF_LOOPBACK, IFF_POINTOPOINT, IFF_MULTICAST};
    for (int i = 0; i < 5; ++i) {
      if (!(entry.flags & bits[i])) continue;
      if (!flags.empty()) flags += '|';
      flags += names[i];
    }
    Line("FLAGS: ", flags.empty() ? "0" : flags);
    Request addresses{};
    addresses.header = {NLMSG_LENGTH(sizeof(ifaddrmsg)), RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP,
                        ++sequence, 0};
    addresses.address.ifa_index = static_cast<unsigned>(entry.index);
    Exchange(fd, &addresses.header, [&](nlmsghdr* m) {
      auto* address = static_cast<ifaddrmsg*>(NLMSG_DATA(m));
      int length = static_cast<int>(IFA_PAYLOAD(m));
      const void* value = nullptr;
      for (rtattr* a = IFA_RTA(address); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFA_LOCAL || (a->rta_type == IFA_ADDRESS && value == nullptr)) {
          value = RTA_DATA(a);
        }
      }
      char text[INET6_ADDRSTRLEN];
      Line("CIDR: ", inet_ntop(address->ifa_family, value, text, sizeof(text)));
    });
  }
  return 0;
}
