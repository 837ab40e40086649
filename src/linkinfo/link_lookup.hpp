// One link's type name and hardware address, looked up by the interface's name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "netlink/client.hpp"
#include "netlink/message.hpp"
#include "netlink/socket.hpp"
#include "records.hpp"

namespace ifreport::linkinfo {

// The report's name for a link kind. For the GRE and VTI kinds the name follows the family of
// the local endpoint: IPv4 when it is 4 bytes or 16 bytes IPv4-mapped, IPv6 otherwise (an empty
// span, as for a missing attribute, included).
std::string LinkTypeName(std::optional<std::string_view> kind,
                         std::span<const std::byte> local_endpoint);

struct DecodedLink {
  std::optional<std::string> name;
  LinkInfo info;
};

// One RTM_NEWLINK payload; nullopt when it is malformed.
std::optional<DecodedLink> DecodeLinkMessage(netlink::ByteView payload);

enum class LookupStatus : std::uint8_t { kFound, kNotFound, kFailed };

struct LookupResult {
  LookupStatus status = LookupStatus::kFailed;
  LinkInfo link;
};

// Looks links up by name, one socket per lookup. Once the kernel refuses a lookup by name, every
// later lookup through this object lists all links instead.
class LinkLookup {
 public:
  explicit LinkLookup(netlink::SocketFactory open_socket);

  // kFailed as well when memory runs out during the lookup.
  LookupResult Lookup(std::string_view name);

  // The link, or nullopt when it is not found or the lookup failed.
  std::optional<LinkInfo> LookupLink(std::string_view name);

  [[nodiscard]] bool by_dump() const { return by_dump_; }

 private:
  // Sets refused when the kernel does not support lookups by name.
  LookupResult LookupByName(std::string_view name, bool& refused);
  LookupResult LookupByDump(std::string_view name);

  // One client for all lookups, so that its receive buffer is allocated once; each lookup
  // still opens a socket of its own and closes it when the replies are in.
  netlink::Client client_;
  bool by_dump_ = false;
};

}  // namespace ifreport::linkinfo
