// One RTM_NEWADDR payload (the bytes after the netlink header), as the address listing decodes
// it. The first input byte picks the interface index asked for.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostnet/host_network.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const ifreport::netlink::ByteView payload(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  std::vector<ifreport::InterfaceAddress> out;
  (void)ifreport::hostnet::DecodeInterfaceAddress(payload, data[0], out);
  return 0;
}
