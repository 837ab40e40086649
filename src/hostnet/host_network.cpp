#include "hostnet/host_network.hpp"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <climits>
#include <utility>

#include "memory/out_of_memory.hpp"
#include "netlink/link_attributes.hpp"

namespace ifreport::hostnet {
namespace {

using netlink::AttributeTable;
using netlink::ByteView;
using netlink::Message;

FlagSet FlagsFromKernel(unsigned kernel_flags) {
  FlagSet flags;
  const std::pair<unsigned, FlagSet::Flag> kKept[] = {
      {IFF_UP, FlagSet::kUp},
      {IFF_BROADCAST, FlagSet::kBroadcast},
      {IFF_LOOPBACK, FlagSet::kLoopback},
      {IFF_POINTOPOINT, FlagSet::kPointToPoint},
      {IFF_MULTICAST, FlagSet::kMulticast},
  };
  for (const auto& [kernel_flag, flag] : kKept) {
    if ((kernel_flags & kernel_flag) != 0) {
      flags.bits = static_cast<std::uint8_t>(flags.bits | flag);
    }
  }
  return flags;
}

std::vector<std::byte> LinkDumpRequest() {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  // Statistics are most of a link message and the report reads none of them.
  return netlink::RequestBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP)
      .AppendFamilyHeader(header)
      .AddU32Attribute(IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS)
      .Finish();
}

std::vector<std::byte> AddressDumpRequest(int index) {
  ifaddrmsg header{};
  header.ifa_family = AF_UNSPEC;
  header.ifa_index = static_cast<std::uint32_t>(index);
  return netlink::RequestBuilder(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP)
      .AppendFamilyHeader(header)
      .Finish();
}

}  // namespace

std::optional<InterfaceEntry> DecodeInterfaceEntry(ByteView payload) {
  const auto split = netlink::SplitFamilyHeader<ifinfomsg>(payload);
  if (!split) {
    return std::nullopt;
  }
  const auto& [header, attributes] = *split;
  AttributeTable<IFLA_IFNAME + 1> table;
  if (!netlink::ParseLinkAttributes(attributes, table) || !table[IFLA_IFNAME]) {
    return std::nullopt;
  }
  const std::optional<std::string_view> name = netlink::ReadStringAttribute(*table[IFLA_IFNAME]);
  if (!name) {
    return std::nullopt;
  }
  return InterfaceEntry{.index = header.ifi_index,
                        .name = std::string(*name),
                        .flags = FlagsFromKernel(header.ifi_flags)};
}

bool DecodeInterfaceAddress(ByteView payload, int index, std::vector<InterfaceAddress>& out) {
  const auto split = netlink::SplitFamilyHeader<ifaddrmsg>(payload);
  if (!split) {
    return false;
  }
  const auto& [header, attributes] = *split;
  AttributeTable<IFA_LOCAL + 1> table;
  if (!netlink::ParseAttributes(attributes, table)) {
    return false;
  }
  AddressFamily family;
  std::size_t expected_length = 0;
  if (header.ifa_family == AF_INET) {
    family = AddressFamily::kIPv4;
    expected_length = kIPv4AddressLength;
  } else if (header.ifa_family == AF_INET6) {
    family = AddressFamily::kIPv6;
    expected_length = kIPv6AddressLength;
  } else {
    return true;
  }
  // The local end first: for a point-to-point address IFA_ADDRESS is the peer.
  const std::optional<ByteView> value = table[IFA_LOCAL] ? table[IFA_LOCAL] : table[IFA_ADDRESS];
  if (!value || value->size() != expected_length) {
    return false;
  }
  if (header.ifa_index > static_cast<std::uint32_t>(INT_MAX) ||
      static_cast<int>(header.ifa_index) != index) {
    return true;
  }
  out.push_back(InterfaceAddress{.family = family,
                                 .address = ByteString(value->begin(), value->end()),
                                 .prefix_length = header.ifa_prefixlen});
  return true;
}

// Under strict checking the kernel sends only the asked-for interface's addresses, which keeps
// one address dump per interface linear in the host's size.
HostNetwork::HostNetwork(netlink::SocketFactory open_socket)
    : client_(std::move(open_socket), /*strict_checking=*/true) {}

std::optional<std::vector<InterfaceEntry>> HostNetwork::ListInterfaces() {
  return memory::EmptyIfOutOfMemory([this]() -> std::optional<std::vector<InterfaceEntry>> {
    std::vector<InterfaceEntry> entries;
    const netlink::Status status = client_.Dump(
        LinkDumpRequest(), [&entries] { entries.clear(); },
        [&entries](const Message& message) {
          if (message.type != RTM_NEWLINK) {
            return true;
          }
          std::optional<InterfaceEntry> entry = DecodeInterfaceEntry(message.payload);
          if (!entry) {
            return false;
          }
          entries.push_back(std::move(*entry));
          return true;
        });
    if (!status.ok()) {
      return std::nullopt;
    }
    return entries;
  });
}

std::optional<std::vector<InterfaceAddress>> HostNetwork::ListInterfaceAddresses(
    const InterfaceEntry& entry) {
  return memory::EmptyIfOutOfMemory(
      [this, &entry]() -> std::optional<std::vector<InterfaceAddress>> {
        if (!client_.Connect()) {
          return std::nullopt;
        }
        std::vector<InterfaceAddress> addresses;
        const netlink::Status status = client_.Dump(
            AddressDumpRequest(client_.checks_strictly() ? entry.index : 0),
            [&addresses] { addresses.clear(); },
            [&addresses, &entry](const Message& message) {
              return message.type != RTM_NEWADDR ||
                     DecodeInterfaceAddress(message.payload, entry.index, addresses);
            });
        if (!status.ok()) {
          return std::nullopt;
        }
        return addresses;
      });
}

}  // namespace ifreport::hostnet
