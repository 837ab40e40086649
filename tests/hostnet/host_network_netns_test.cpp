/*
 * Runs HostNetwork over a real route socket in a network namespace, so the answers come from the
 * kernel itself. The first test builds links and addresses with a shell script, lists the
 * interfaces, then feeds each entry back into the address listing and matches the results by
 * position. The second asks for an interface that does not exist and checks that the same object
 * still answers afterwards.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <vector>

#include "hostnet/host_network.hpp"
#include "netlink/socket.hpp"
#include "support/bytes.hpp"
#include "support/namespace.hpp"

namespace ifreport::hostnet {
namespace {

using ::ifreport::testing::Bytes;
using ::ifreport::testing::IPv6;

class HostNetworkNamespaceTest : public testing::NamespaceTest {};

int IndexOf(const char* name) { return static_cast<int>(::if_nametoindex(name)); }

TEST_F(HostNetworkNamespaceTest, ListsLinksAndAddressesAsTheKernelHoldsThem) {
  Setup(R"(
ip link set lo up
ip link add br0 type bridge
ip link set br0 addrgenmode none
ip link set br0 address 02:00:00:00:00:01 up
ip addr add 10.1.0.1/24 dev br0
ip addr add 192.168.7.1/16 dev br0
ip addr add 10.1.0.2/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip addr add 2001:db8:1::5/64 dev br0 nodad
ip link add veth0 type veth peer name veth1
ip tuntap add tun0 mode tun
ip link set tun0 addrgenmode none up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
)");
  HostNetwork host(netlink::OpenRouteSocket);
  const auto entries = host.ListInterfaces();
  ASSERT_TRUE(entries);
  const FlagSet ethernet_down{FlagSet::kBroadcast | FlagSet::kMulticast};
  // Order is part of the comparison: veth1 precedes veth0 because the kernel registers the peer
  // first.
  EXPECT_EQ(*entries, (std::vector<InterfaceEntry>{
                          {IndexOf("lo"), "lo", FlagSet{FlagSet::kUp | FlagSet::kLoopback}},
                          {IndexOf("br0"), "br0",
                           FlagSet{FlagSet::kUp | FlagSet::kBroadcast | FlagSet::kMulticast}},
                          {IndexOf("veth1"), "veth1", ethernet_down},
                          {IndexOf("veth0"), "veth0", ethernet_down},
                          {IndexOf("tun0"), "tun0",
                           FlagSet{FlagSet::kUp | FlagSet::kPointToPoint | FlagSet::kMulticast}}}));

  using Addresses = std::vector<InterfaceAddress>;
  const auto v4 = AddressFamily::kIPv4;
  const auto v6 = AddressFamily::kIPv6;
  // Primary IPv4 addresses before secondaries, then IPv6 newest first: the kernel's order.
  const Addresses expected[] = {
      {{v4, Bytes({127, 0, 0, 1}), 8}, {v6, IPv6({0, 0, 0, 0, 0, 0, 0, 1}), 128}},
      {{v4, Bytes({10, 1, 0, 1}), 24},
       {v4, Bytes({192, 168, 7, 1}), 16},
       {v4, Bytes({10, 1, 0, 2}), 24},
       {v6, IPv6({0x2001, 0xdb8, 1, 0, 0, 0, 0, 5}), 64},
       {v6, IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), 64}},
      {},
      {},
      {{v4, Bytes({10, 2, 0, 1}), 32}},
  };
  // Rows of expected are matched by position, so a link added to the script needs a row at its
  // place in the dump.
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto addresses = host.ListInterfaceAddresses((*entries)[i]);
    ASSERT_TRUE(addresses) << (*entries)[i].name;
    EXPECT_EQ(*addresses, expected[i]) << (*entries)[i].name;
  }
}

TEST_F(HostNetworkNamespaceTest, AnInterfaceThatIsGoneHasNoAddressList) {
  HostNetwork host(netlink::OpenRouteSocket);
  EXPECT_FALSE(host.ListInterfaceAddresses(InterfaceEntry{4242, "gone", {}}));
  // The failure does not spoil the next dump.
  const auto lo = host.ListInterfaceAddresses(InterfaceEntry{IndexOf("lo"), "lo", {}});
  ASSERT_TRUE(lo);
  // lo was not brought up here and holds no address: that gives an empty list, whereas a missing
  // interface gives no list.
  EXPECT_TRUE(lo->empty());
}

}  // namespace
}  // namespace ifreport::hostnet
