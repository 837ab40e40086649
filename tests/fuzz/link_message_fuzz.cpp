// One RTM_NEWLINK payload (the bytes after the netlink header), as both the enumeration and the
// link lookup decode it.

#include <cstddef>
#include <cstdint>

#include "hostnet/host_network.hpp"
#include "linkinfo/link_lookup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ifreport::netlink::ByteView payload(reinterpret_cast<const std::byte*>(data), size);
  (void)ifreport::linkinfo::DecodeLinkMessage(payload);
  (void)ifreport::hostnet::DecodeInterfaceEntry(payload);
  return 0;
}
