/*
 * Creates one link of each listed kind in a network namespace and looks each up by name over a
 * real route socket, comparing type name and hardware address with fixed values. One LinkLookup
 * serves all the lookups, so the test can also tell whether the kernel ever made it fall back to
 * dumping.
 */
#include <gtest/gtest.h>

#include "linkinfo/link_lookup.hpp"
#include "netlink/socket.hpp"
#include "support/bytes.hpp"
#include "support/namespace.hpp"

namespace ifreport::linkinfo {
namespace {

using ::ifreport::testing::Bytes;

class LinkLookupNamespaceTest : public testing::NamespaceTest {};

TEST_F(LinkLookupNamespaceTest, NamesEveryKindThisKernelCanCreate) {
  Setup(R"(
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
ip link add vx0 address 02:00:00:00:00:04 type vxlan id 42 dstport 4789
ip link add link veth0 name mv0 address 02:00:00:00:00:05 type macvlan
ip link add link veth0 name mvt0 address 02:00:00:00:00:06 type macvtap
ip tuntap add tun0 mode tun
ip tuntap add tap0 mode tap
ip link set tap0 address 02:00:00:00:00:07
ip link add ifb0 address 02:00:00:00:00:08 type ifb
)");
  // The script sets the hardware addresses explicitly, so they can be compared exactly. lo has an
  // all-zero address and tun0 none; both must read as empty. tun0 and tap0 share one type name.
  const struct {
    const char* name;
    LinkInfo expected;
  } cases[] = {
      {"lo", {"device", {}}},
      {"br0", {"bridge", Bytes({2, 0, 0, 0, 0, 1})}},
      {"veth0", {"veth", Bytes({2, 0, 0, 0, 0, 2})}},
      {"veth1", {"veth", Bytes({2, 0, 0, 0, 0, 3})}},
      {"vx0", {"vxlan", Bytes({2, 0, 0, 0, 0, 4})}},
      {"mv0", {"macvlan", Bytes({2, 0, 0, 0, 0, 5})}},
      {"mvt0", {"macvtap", Bytes({2, 0, 0, 0, 0, 6})}},
      {"tun0", {"tuntap", {}}},
      {"tap0", {"tuntap", Bytes({2, 0, 0, 0, 0, 7})}},
      {"ifb0", {"ifb", Bytes({2, 0, 0, 0, 0, 8})}},
  };
  LinkLookup lookup(netlink::OpenRouteSocket);
  for (const auto& c : cases) {
    const LookupResult result = lookup.Lookup(c.name);
    ASSERT_EQ(result.status, LookupStatus::kFound) << c.name;
    EXPECT_EQ(result.link, c.expected) << c.name;
  }
  // Still by name after every link above: this kernel never refused the request.
  EXPECT_FALSE(lookup.by_dump());
  EXPECT_EQ(lookup.Lookup("nosuch0").status, LookupStatus::kNotFound);
}

}  // namespace
}  // namespace ifreport::linkinfo
