#include "linkinfo/link_lookup.hpp"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "memory/out_of_memory.hpp"
#include "netlink/client.hpp"
#include "netlink/link_attributes.hpp"

namespace ifreport::linkinfo {
namespace {

using netlink::AttributeTable;
using netlink::ByteView;

// The local-address attribute inside IFLA_INFO_DATA of the tunnel kinds named by their family
// (IFLA_GRE_LOCAL and IFLA_VTI_LOCAL of the kernel's tunnel interface).
constexpr std::uint16_t kGreLocal = 6;
constexpr std::uint16_t kVtiLocal = 4;

struct FamilyNamedKind {
  std::string_view kind;
  std::string_view ipv4_name;
  std::string_view ipv6_name;
  std::uint16_t local_attribute;
};

constexpr std::array<FamilyNamedKind, 6> kFamilyNamedKinds{{
    {"gre", "gre", "ip6gre", kGreLocal},
    {"ip6gre", "gre", "ip6gre", kGreLocal},
    {"gretap", "gretap", "ip6gretap", kGreLocal},
    {"ip6gretap", "gretap", "ip6gretap", kGreLocal},
    {"vti", "vti", "vti6", kVtiLocal},
    {"vti6", "vti", "vti6", kVtiLocal},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kKindNames{{
    {"dummy", "dummy"},
    {"ifb", "ifb"},
    {"bridge", "bridge"},
    {"vlan", "vlan"},
    {"veth", "veth"},
    {"vxlan", "vxlan"},
    {"bond", "bond"},
    {"ipvlan", "ipvlan"},
    {"macvlan", "macvlan"},
    {"macvtap", "macvtap"},
    {"tun", "tuntap"},
    {"ipip", "ipip"},
    {"ip6tnl", "ip6tnl"},
    {"sit", "sit"},
    {"vrf", "vrf"},
    {"gtp", "gtp"},
    {"xfrm", "xfrm"},
    {"ipoib", "ipoib"},
}};

const FamilyNamedKind* FindFamilyNamedKind(std::string_view kind) {
  const auto* found = std::find_if(kFamilyNamedKinds.begin(), kFamilyNamedKinds.end(),
                                   [kind](const FamilyNamedKind& k) { return k.kind == kind; });
  return found == kFamilyNamedKinds.end() ? nullptr : found;
}

bool IsIPv4Endpoint(std::span<const std::byte> endpoint) {
  return endpoint.size() == kIPv4AddressLength || IsIPv4MappedIPv6(endpoint);
}

ByteString HardwareAddress(std::optional<ByteView> attribute) {
  if (!attribute || std::all_of(attribute->begin(), attribute->end(),
                                [](std::byte b) { return b == std::byte{0}; })) {
    return {};
  }
  return ByteString(attribute->begin(), attribute->end());
}

enum class VirtualFunctions : std::uint8_t { kAsked, kLeftOut };

std::vector<std::byte> LinkRequest(std::uint16_t flags, std::optional<std::string_view> name,
                                   VirtualFunctions functions = VirtualFunctions::kAsked) {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  netlink::RequestBuilder builder(RTM_GETLINK, flags);
  builder.AppendFamilyHeader(header);
  if (functions == VirtualFunctions::kAsked) {
    builder.AddU32Attribute(IFLA_EXT_MASK, RTEXT_FILTER_VF);
  }
  if (name) {
    builder.AddStringAttribute(IFLA_IFNAME, *name);
  }
  return builder.Finish();
}

}  // namespace

std::string LinkTypeName(std::optional<std::string_view> kind,
                         std::span<const std::byte> local_endpoint) {
  if (!kind) {
    return "device";
  }
  if (const FamilyNamedKind* tunnel = FindFamilyNamedKind(*kind)) {
    return std::string(IsIPv4Endpoint(local_endpoint) ? tunnel->ipv4_name : tunnel->ipv6_name);
  }
  for (const auto& [known_kind, type_name] : kKindNames) {
    if (known_kind == *kind) {
      return std::string(type_name);
    }
  }
  return std::string(*kind);
}

std::optional<DecodedLink> DecodeLinkMessage(ByteView payload) {
  const auto split = netlink::SplitFamilyHeader<ifinfomsg>(payload);
  if (!split) {
    return std::nullopt;
  }
  AttributeTable<std::max(IFLA_LINKINFO, IFLA_IFNAME) + 1> link;
  if (!netlink::ParseLinkAttributes(split->second, link)) {
    return std::nullopt;
  }
  DecodedLink decoded;
  if (link[IFLA_IFNAME]) {
    const std::optional<std::string_view> name = netlink::ReadStringAttribute(*link[IFLA_IFNAME]);
    if (!name) {
      return std::nullopt;
    }
    decoded.name = std::string(*name);
  }
  decoded.info.hardware_address = HardwareAddress(link[IFLA_ADDRESS]);

  std::optional<std::string_view> kind;
  std::span<const std::byte> local_endpoint;
  if (link[IFLA_LINKINFO]) {
    AttributeTable<IFLA_INFO_DATA + 1> info;
    if (!netlink::ParseAttributes(*link[IFLA_LINKINFO], info)) {
      return std::nullopt;
    }
    if (info[IFLA_INFO_KIND]) {
      kind = netlink::ReadStringAttribute(*info[IFLA_INFO_KIND]);
      if (!kind) {
        return std::nullopt;
      }
    }
    const FamilyNamedKind* tunnel = kind ? FindFamilyNamedKind(*kind) : nullptr;
    if (tunnel != nullptr && info[IFLA_INFO_DATA]) {
      AttributeTable<std::max(kGreLocal, kVtiLocal) + 1> data;
      if (!netlink::ParseAttributes(*info[IFLA_INFO_DATA], data)) {
        return std::nullopt;
      }
      if (data[tunnel->local_attribute]) {
        local_endpoint = *data[tunnel->local_attribute];
      }
    }
  }
  decoded.info.type_name = LinkTypeName(kind, local_endpoint);
  return decoded;
}

LinkLookup::LinkLookup(netlink::SocketFactory open_socket) : client_(std::move(open_socket)) {}

LookupResult LinkLookup::Lookup(std::string_view name) {
  return memory::EmptyIfOutOfMemory([this, name] {
    if (!by_dump_) {
      bool refused = false;
      LookupResult result = LookupByName(name, refused);
      if (!refused) {
        return result;
      }
      by_dump_ = true;
    }
    return LookupByDump(name);
  });
}

std::optional<LinkInfo> LinkLookup::LookupLink(std::string_view name) {
  LookupResult result = Lookup(name);
  if (result.status != LookupStatus::kFound) {
    return std::nullopt;
  }
  return std::move(result.link);
}

LookupResult LinkLookup::LookupByName(std::string_view name, bool& refused) {
  int links = 0;
  LinkInfo found;
  const auto request = [this, name, &links, &found](VirtualFunctions functions) {
    return client_.Request(
        LinkRequest(NLM_F_REQUEST | NLM_F_ACK, name, functions), [&links] { links = 0; },
        [&links, &found](const netlink::Message& message) {
          if (message.type != RTM_NEWLINK) {
            return true;
          }
          ++links;
          std::optional<DecodedLink> decoded = DecodeLinkMessage(message.payload);
          if (!decoded) {
            return false;
          }
          found = std::move(decoded->info);
          return true;
        });
  };
  netlink::Status status = request(VirtualFunctions::kAsked);
  if (status.kernel_error() == 0 && status.error() == ENOBUFS) {
    // Not even the largest receive buffer the socket could get held the answer: a link with
    // thousands of SR-IOV functions, where the process may not pass the system's cap. The
    // report reads nothing of the functions, so they are left out of one last request.
    status = request(VirtualFunctions::kLeftOut);
  }
  client_.Disconnect();
  // A reply that could not be decoded fails the exchange on our side, never as EINVAL or ENODEV.
  switch (status.kernel_error()) {
    case 0:
      break;
    case EINVAL:
      refused = true;
      return {};
    case ENODEV:
      return {.status = LookupStatus::kNotFound, .link = {}};
    default:
      return {};
  }
  if (!status.ok() || links > 1) {
    return {};
  }
  if (links == 0) {
    return {.status = LookupStatus::kNotFound, .link = {}};
  }
  return {.status = LookupStatus::kFound, .link = std::move(found)};
}

LookupResult LinkLookup::LookupByDump(std::string_view name) {
  std::optional<LinkInfo> found;
  const netlink::Status status = client_.Dump(
      LinkRequest(NLM_F_REQUEST | NLM_F_DUMP, std::nullopt), [&found] { found.reset(); },
      [&found, name](const netlink::Message& message) {
        if (message.type != RTM_NEWLINK) {
          return true;
        }
        std::optional<DecodedLink> decoded = DecodeLinkMessage(message.payload);
        if (!decoded) {
          return false;
        }
        if (!found && decoded->name == name) {
          found = std::move(decoded->info);
        }
        return true;
      });
  client_.Disconnect();
  if (!status.ok()) {
    return {};
  }
  if (!found) {
    return {.status = LookupStatus::kNotFound, .link = {}};
  }
  return {.status = LookupStatus::kFound, .link = std::move(*found)};
}

}  // namespace ifreport::linkinfo
