// The host's interfaces and their addresses, as the kernel's link and address tables hold them.
#pragma once

#include <optional>
#include <vector>

#include "netlink/client.hpp"
#include "netlink/message.hpp"
#include "netlink/socket.hpp"
#include "records.hpp"

namespace ifreport::hostnet {

// One RTM_NEWLINK payload as an entry; nullopt when the message is malformed or has no name.
std::optional<InterfaceEntry> DecodeInterfaceEntry(netlink::ByteView payload);

// Appends the address that one RTM_NEWADDR payload carries when it belongs to interface `index`
// and is IPv4 or IPv6. False when the message is malformed.
bool DecodeInterfaceAddress(netlink::ByteView payload, int index,
                            std::vector<InterfaceAddress>& out);

// Serves every dump of the run over one socket, opened on first use.
class HostNetwork {
 public:
  explicit HostNetwork(netlink::SocketFactory open_socket);

  // Every link in the kernel's dump order; nullopt when any part of the dump fails, running out
  // of memory included.
  std::optional<std::vector<InterfaceEntry>> ListInterfaces();

  // The entry's addresses in the kernel's order; nullopt when any part of the dump fails, running
  // out of memory included.
  std::optional<std::vector<InterfaceAddress>> ListInterfaceAddresses(const InterfaceEntry& entry);

 private:
  netlink::Client client_;
};

}  // namespace ifreport::hostnet
