// Arbitrary datagrams as the kernel's answers to the link dump, an address dump and a lookup by
// name. Input: a flags byte, then records of [sender byte][16-bit length][datagram bytes].
// Flag bit 0 stamps each message with the request's sequence number and port, so that the
// fuzzer reaches the decoders without first guessing them.

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hostnet/host_network.hpp"
#include "linkinfo/link_lookup.hpp"
#include "support/fake_kernel.hpp"

namespace {

using ifreport::testing::Datagram;
using ifreport::testing::FakeKernel;
using ifreport::testing::SentRequest;

void StampMessages(std::vector<std::byte>& datagram, const SentRequest& request) {
  std::size_t offset = 0;
  while (offset + sizeof(nlmsghdr) <= datagram.size()) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data() + offset, sizeof(header));
    header.nlmsg_seq = request.sequence();
    header.nlmsg_pid = request.port;
    std::memcpy(datagram.data() + offset, &header, sizeof(header));
    if (header.nlmsg_len < sizeof(nlmsghdr)) {
      break;
    }
    offset += (static_cast<std::size_t>(header.nlmsg_len) + 3) & ~std::size_t{3};
  }
}

std::vector<Datagram> Split(const std::uint8_t* data, std::size_t size) {
  std::vector<Datagram> out;
  std::size_t offset = 0;
  while (offset + 3 <= size) {
    const std::uint32_t sender = data[offset] == 0 ? 0 : 1000U + data[offset];
    const std::size_t length = data[offset + 1] | (static_cast<std::size_t>(data[offset + 2]) << 8);
    offset += 3;
    const std::size_t take = std::min(length, size - offset);
    const auto* begin = reinterpret_cast<const std::byte*>(data + offset);
    out.push_back({std::vector<std::byte>(begin, begin + take), sender});
    offset += take;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const bool stamp = (data[0] & 1) != 0;
  const std::vector<Datagram> script = Split(data + 1, size - 1);

  FakeKernel kernel;
  // Every request gets the same datagrams, as answers to itself.
  for (int i = 0; i < 16; ++i) {
    kernel.Answer([&script, stamp](const SentRequest& request) {
      std::vector<Datagram> answer = script;
      if (stamp) {
        for (Datagram& datagram : answer) {
          StampMessages(datagram.bytes, request);
        }
      }
      return answer;
    });
  }
  ifreport::hostnet::HostNetwork host(kernel.Factory());
  if (const auto entries = host.ListInterfaces()) {
    for (const auto& entry : *entries) {
      (void)host.ListInterfaceAddresses(entry);
    }
  }
  (void)host.ListInterfaceAddresses({1, "lo", {}});
  ifreport::linkinfo::LinkLookup lookup(kernel.Factory());
  (void)lookup.Lookup("br0");
  (void)lookup.Lookup("eth0");
  return 0;
}
